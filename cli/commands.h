// The `album` commands. Each returns the exit status or throws Failure;
// results go to standard output, messages and progress to standard error.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ops/taken_range.h"

namespace cli {

struct Command;

// The commands written on the operations, one file each under cli/commands/.
Command mergeCommand();
Command relocateCommand();
Command checkCommand();
Command printCommand();
Command sortCommand();

int cmdNew(const std::string& file);
int cmdInfo(const std::string& file, bool json);
int cmdList(const std::string& file, const std::string& category, bool json, bool longForm);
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
// With `keep`, a tab "Found" the search would replace is replaced only when
// it holds nothing but copies of pictures of other categories (as a
// search leaves it), or with `replaceFound`.
int cmdFind(const std::string& file, const std::string& text, bool keep, bool replaceFound,
            bool json, const std::optional<ops::TakenRange>& taken);
// From the album's current picture, or `from`; the match becomes current
// and is saved, so that the next run steps on.
int cmdNext(const std::string& file, const std::string& text, const std::string& from, bool json);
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

// The print options main.cpp still keeps among its arguments.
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

// The extensions (lower case, without the dot) a folder's files must carry
// to be added as pictures.
const std::vector<std::string>& pictureExtensions();

}  // namespace cli
