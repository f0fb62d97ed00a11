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
Command addCategoryCommand();
Command rmCategoryCommand();
Command addCommand();
Command rmCommand();
Command mvCommand();
Command cpCommand();
Command sortPicturesCommand();
Command captionCommand();
Command renameCommand();
Command moveCommand();
Command mergeCommand();
Command relocateCommand();
Command checkCommand();
Command printCommand();
Command sortCommand();

int cmdNew(const std::string& file);
int cmdInfo(const std::string& file, bool json);
int cmdList(const std::string& file, const std::string& category, bool json, bool longForm);
// The engine's messages (its duplicate-picture warning) go to standard
// error, one line each.
void installMessageSink();
// With `keep`, a tab "Found" the search would replace is replaced only when
// it holds nothing but copies of pictures of other categories (as a
// search leaves it), or with `replaceFound`.
int cmdFind(const std::string& file, const std::string& text, bool keep, bool replaceFound,
            bool json, const std::optional<ops::TakenRange>& taken);
// From the album's current picture, or `from`; the match becomes current
// and is saved, so that the next run steps on.
int cmdNext(const std::string& file, const std::string& text, const std::string& from, bool json);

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

}  // namespace cli
