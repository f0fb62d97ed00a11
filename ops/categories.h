// The categories of an album: adding, renaming, removing, moving and
// sorting them. Each checks all it is given before the first change and
// refuses without changing anything; none saves (the host does, at once
// or a moment later).
#pragma once

#include <string>
#include <vector>

class TTab;

namespace ops {

class OpenedAlbum;

struct SortedCategories {
    bool changed = false;
    std::vector<TTab*> order;  // the tabs as they stand now
};
// Alphabetical order, letter case ignored.
SortedCategories sortCategories(OpenedAlbum& album);

}  // namespace ops
