// The `album` commands. Each returns the exit status or throws Failure;
// results go to standard output, messages and progress to standard error.
#pragma once

#include <string>
#include <vector>

namespace cli {

struct Command;

// The commands written on the operations, one file each under cli/commands/.
Command findCommand();
Command infoCommand();
Command lsCommand();
Command newCommand();
Command nextCommand();
Command serveCommand();
Command sortCommand();

int cmdAddCategory(const std::string& file, const std::string& name, const std::string& before);
int cmdRemoveCategory(const std::string& file, const std::string& name);
// How much `add` tells besides errors: a summary of the pictures left out,
// each of them too, or nothing.
enum class Verbosity { Normal, Verbose, Quiet };
int cmdAdd(const std::string& file, const std::string& category,
           const std::vector<std::string>& paths, bool recursive, Verbosity verbosity,
           bool metadata);
// The engine's messages (its duplicate-picture warning) go to standard
// error, one line each.
void installMessageSink();
int cmdCaption(const std::string& file, const std::string& category, const std::string& picture,
               const std::string& text, const std::string* keywords);
// Arranging (commands_arrange.cpp).
int cmdRename(const std::string& file, const std::string& category, const std::string& name);
// Before the category `before`, or last with `toEnd`.
int cmdMove(const std::string& file, const std::string& category, const std::string& before,
            bool toEnd);
int cmdMovePictures(const std::string& file, const std::string& from,
                    const std::vector<std::string>& pictures, const std::string& to);
int cmdCopyPictures(const std::string& file, const std::string& from,
                    const std::vector<std::string>& pictures, const std::string& to);
// The pictures named and, with `missing`, those whose files are gone.
int cmdRemove(const std::string& file, const std::string& category,
              const std::vector<std::string>& pictures, bool missing);
// `by`: name, path or caption; pictures that compare equal keep their order.
int cmdSortPictures(const std::string& file, const std::string& category, const std::string& by);
int cmdMerge(const std::string& target, const std::vector<std::string>& sources,
             const std::string* redirect);
int cmdRelocate(const std::string& file, const std::string& oldPath, const std::string& newPath);
int cmdRelocatePicture(const std::string& file, const std::string& oldPath,
                       const std::string& newPath);
int cmdCheck(const std::string& file, bool json);
// check --search: finds the files of missing pictures below `searchIn`;
// with `fix` points the album at them.
int cmdRepair(const std::string& file, const std::vector<std::string>& searchIn, bool fix,
              bool json);

struct PrintOptions {
    std::string output;
    std::string paper = "a4";
    bool contents = true;
    std::vector<std::string> categories;
    std::string grid;         // "COLSxROWS"; empty: the paper's layout
    int perPage = 0;          // 0: the paper's layout
    std::string labels;       // "caption,keywords,path"; empty: caption and path
    long long maxPixels = 0;  // 0: the printer's default
    bool strict = false;      // a placeholder fails the print
};
int cmdPrint(const std::string& file, const PrintOptions& options);

// The extensions (lower case, without the dot) a folder's files must carry
// to be added as pictures.
const std::vector<std::string>& pictureExtensions();

}  // namespace cli
