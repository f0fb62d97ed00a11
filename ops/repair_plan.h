// Deciding where missing pictures went, from the files of their names
// found on disk: one file, the one nearest the old folder, or a folder
// change when a folder's pictures moved together. Nothing here changes an
// album; the plan says which path each picture is to have.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ops/picture_search.h"

class TItem;
class TTab;

namespace ops {

struct Picture {
    const TTab* tab = nullptr;
    TItem* item = nullptr;
    std::string path;
    bool present = false;
    std::string planned;  // the path it is to have; empty: unchanged
};

enum class Status { Moved, WithFolder, Ambiguous, NotFound, Duplicate };
const char* statusName(Status status);

struct Missing {
    std::size_t picture = 0;  // index into the pictures
    std::string name, folder;
    std::vector<std::string> candidates;  // sorted
    Status status = Status::NotFound;
    std::string to;  // the file proposed
    std::string why;
    // Found by its content under another name: no evidence of a folder's
    // move.
    bool byContent = false;
};

struct FolderChange {
    std::string from, to;  // both end in a separator
    int found = 0;         // missing pictures under `from` whose new file exists
    int missing = 0;       // missing pictures under `from`
};

// Folder changes looked up by old folder. A path takes the change of its
// deepest old folder; since no change leads into the old folder of
// another, that is also what making them one after another, deepest
// first, gives.
class FolderPlan {
public:
    explicit FolderPlan(const std::vector<FolderChange>& changes);
    // The index of the change a path takes, or -1.
    int changeOf(std::string_view path) const;
    std::string after(const std::string& path) const;

private:
    const std::vector<FolderChange>& changes_;
    std::unordered_map<std::string, int, NameHash, std::equal_to<>> byFrom_;
};

// Picks among the candidates of one missing picture: the only one, the one
// whose folder shares the longest tail with the old folder, or none on a tie.
void chooseCandidate(Missing& missing);

// The whole plan: folder changes (deepest first, in the order to make
// them) and each picture's planned path and status. `exists` tells whether
// a path is a file. A picture whose file is there keeps its path, and no
// category is to hold one file twice.
std::vector<FolderChange> planRepair(std::vector<Picture>& pictures, std::vector<Missing>& missing,
                                     const std::function<bool(const std::string&)>& exists);

}  // namespace ops
