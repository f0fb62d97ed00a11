#include "ops/categories.h"

#include "album/album.h"
#include "ops/opened_album.h"

namespace ops {

SortedCategories sortCategories(OpenedAlbum& opened) {
    opened.requireWritable();
    TAlbum& album = opened.album();
    const std::vector<TTab*> before = opened.tabs();
    album.alphabetize(0);
    SortedCategories out;
    out.order = opened.tabs();
    out.changed = out.order != before;
    // Sorting is no edit to the engine; to the user it is.
    if (out.changed) album.modified(1);
    return out;
}

}  // namespace ops
