// The `album` commands. Each returns the exit status or throws Failure;
// results go to standard output, messages and progress to standard error.
#pragma once

#include <string>
#include <vector>

namespace cli {

int cmdNew(const std::string& file);
int cmdInfo(const std::string& file, bool json);
int cmdList(const std::string& file, const std::string& category, bool json);
int cmdAddCategory(const std::string& file, const std::string& name, const std::string& before);
int cmdRemoveCategory(const std::string& file, const std::string& name);
int cmdAdd(const std::string& file, const std::string& category,
           const std::vector<std::string>& paths, bool recursive);
int cmdRemove(const std::string& file, const std::string& category, const std::string& picture);
int cmdCaption(const std::string& file, const std::string& category, const std::string& picture,
               const std::string& text, const std::string* keywords);
int cmdSort(const std::string& file);
int cmdMove(const std::string& file, const std::string& category, const std::string& before);
int cmdFind(const std::string& file, const std::string& text, bool keep, bool json);
int cmdNext(const std::string& file, const std::string& text, const std::string& from);
int cmdMerge(const std::string& target, const std::vector<std::string>& sources,
             const std::string* redirect);
int cmdRelocate(const std::string& file, const std::string& oldPath, const std::string& newPath);
int cmdCheck(const std::string& file, bool json);

struct PrintOptions {
    std::string output;
    std::string paper = "a4";
    bool contents = true;
    std::vector<std::string> categories;
    long long maxPixels = 0;  // 0: the printer's default
    bool strict = false;      // a placeholder fails the print
};
int cmdPrint(const std::string& file, const PrintOptions& options);

// The extensions (lower case, without the dot) a folder's files must carry
// to be added as pictures.
const std::vector<std::string>& pictureExtensions();

}  // namespace cli
