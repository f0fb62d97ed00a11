// Merging albums: a list of album files into a target file (album merge,
// through the engine's batch function), or one other album into an album
// a host holds open (the page's merge).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ops {

class OpenedAlbum;

// The albums of a merge, each opened and checked, and closed again: the
// batch function writes with no questions asked.
struct MergePlan {
    std::string target;      // as the user named it
    std::string targetPath;  // as the engine opens it
    bool targetExists = false;
    std::vector<std::string> sourcePaths;
    std::optional<std::string> redirect;  // where the sources' pictures are now, made absolute
    std::vector<std::string> warnings;
};
// Refuses when a source or the target cannot be read, the target cannot
// be written (or, missing, made: its folder must exist), or a source is the
// target itself.
MergePlan planMerge(const std::string& target, const std::vector<std::string>& sources,
                    const std::optional<std::string>& redirect);

// What the host is told while the batch runs: the engine's meter shows
// through the meter display the host installs when it begins.
struct MergeWatch {
    std::function<void(int albums)> begins;
    // Asked when the batch returns: whether the user stopped it.
    std::function<bool()> stopped;
    std::function<void()> ends;
};

struct MergedAlbums {
    bool stopped = false;  // the target keeps what was merged until then
    int categories = 0;    // the target's, after the merge
    int pictures = 0;
};
// Runs the merge; refuses (the target keeping what it was saved with, or
// the albums merged before) when the batch fails.
MergedAlbums mergeAlbums(const MergePlan& plan, const MergeWatch& watch = {});

struct MergedAlbum {
    int added = 0;     // pictures that came in
    int pictures = 0;  // the album's, after the merge
};
// Merges the album file `other` into `album`, which must be writable.
// The other album is only read: others may read it meanwhile, and a
// reader's hold on it is never waited for.
MergedAlbum mergeAlbum(OpenedAlbum& album, const std::string& other);

}  // namespace ops
