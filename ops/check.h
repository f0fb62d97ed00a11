// Checking that an album's picture files are there, and finding where the
// missing ones went: check, check --search and check --search --fix.
// Nothing is changed until every proposal is known; a picture whose file
// is there keeps its path, and no category gets two copies of one file.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "ops/repair_plan.h"

class TItem;
class TTab;

namespace ops {

class OpenedAlbum;

// A picture whose file is missing (its path: pathOf(item)). Only the two
// pointers, since an album of millions may miss them all.
struct MissingPicture {
    TTab* tab = nullptr;
    TItem* item = nullptr;
};

struct CheckedPictures {
    int pictures = 0;                     // checked, in every category
    std::vector<MissingPicture> missing;  // in album order
    // The distinct files behind them: one file may stand in several
    // categories.
    long long files = 0, missingFiles = 0;
};
// The pictures whose files are not regular files here; a file standing in
// several categories is asked for once.
CheckedPictures checkPictures(const OpenedAlbum& album);

// The folders to search, as given, made absolute; refuses an empty list
// and any that is not a folder. Asked before the album is opened.
std::vector<std::string> searchFolders(const std::vector<std::string>& given);

// What the host is told while the search walks the folders: the meter the
// search steps shows through the meter display the host installs when
// it begins, and the search stops when that display says so (Ctrl-C).
struct SearchWatch {
    std::function<void()> begins;
    std::function<void()> ends;
};

struct MissingSearch {
    std::vector<Picture> pictures;  // every picture of the album
    std::vector<Missing> missing;   // those whose files are gone, with what was found
    std::vector<FolderChange> changes;
    std::vector<std::string> unreadable;  // folders the search could not read
    std::size_t repaired = 0;             // missing pictures with a new path
    std::size_t alone = 0;                // of those, moved on their own, not with a folder
};
// Looks for the missing files of `album` by name below `roots` (from
// searchFolders) and plans where each picture is to point. Changes
// nothing; refuses when the search is stopped or runs out of memory.
MissingSearch searchMissing(const OpenedAlbum& album, const std::vector<std::string>& roots,
                            const SearchWatch& watch = {});

// Points the album at the files the search found (when it found any).
// Refuses when the engine's paths come out otherwise than planned; the
// album in memory is then not to be saved.
void repairMissing(OpenedAlbum& album, MissingSearch& search);

}  // namespace ops
