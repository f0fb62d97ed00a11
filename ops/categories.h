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

// A new, empty category named `name` (trimmed and composed), before
// `before` or, without it, last.
TTab* addCategory(OpenedAlbum& album, const std::string& name, TTab* before = nullptr);

struct RenamedCategory {
    bool changed = false;  // false: it had that name already
    std::string old;       // its name before
};
// Another letter case of its own name is no clash.
RenamedCategory renameCategory(OpenedAlbum& album, TTab* tab, const std::string& name);

struct RemovedCategory {
    std::string name;
    int pictures = 0;  // the pictures that went with it
};
RemovedCategory removeCategory(OpenedAlbum& album, TTab* tab);

// Places `tab` right before `before` or, without it, last; false when it
// stands there already.
bool moveCategory(OpenedAlbum& album, TTab* tab, TTab* before);

struct SortedCategories {
    bool changed = false;
    std::vector<TTab*> order;  // the tabs as they stand now
};
// Alphabetical order, letter case ignored.
SortedCategories sortCategories(OpenedAlbum& album);

}  // namespace ops
