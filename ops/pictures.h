// The pictures of a category: removing, moving and copying them to another
// category, their caption and keywords, their order. Each checks all it is
// given before the first change; none saves.
#pragma once

#include <string>
#include <vector>

#include "ops/opened_album.h"

class TItem;
class TTab;

namespace ops {

struct RemovePictures {
    TTab* tab = nullptr;
    std::vector<NamedPicture> pictures;  // each may be named more than once
    // Also every picture of the tab whose file is gone.
    bool missing = false;
};
struct RemovedPictures {
    long long removed = 0;
    std::string path;  // the picture's path when one was removed
};
RemovedPictures removePictures(OpenedAlbum& album, const RemovePictures& request);

struct TransferPictures {
    TTab* from = nullptr;
    TTab* to = nullptr;
    std::vector<NamedPicture> pictures;  // of `from`; each may be named more than once
    bool keepSource = false;             // copy rather than move
};
struct TransferredPictures {
    // The copies now on `to`, in the order of `from`.
    std::vector<TItem*> copies;
    // The pictures `to` holds already: they stay on `from`.
    std::vector<TItem*> refused;
    // The engine's warning for each of them.
    std::vector<std::string> messages;
};
// The copy goes in first, as a user drops a picture onto another
// category: a picture the target holds already stays where it is.
TransferredPictures transferPictures(OpenedAlbum& album, const TransferPictures& request);

// Either text may be left as it is (null).
void setPictureTexts(OpenedAlbum& album, TItem* picture, const std::string* caption,
                     const std::string* keywords);

enum class PictureOrder {
    Name,     // file name, letter case ignored
    Path,     // full path, letter case ignored
    Caption,  // letter case ignored
    Date,     // taken, read from the files; pictures without one last
};
struct SortedPictures {
    bool changed = false;
    long long count = 0;  // the pictures of the tab
};
// Pictures that compare equal keep their order.
SortedPictures sortPictures(OpenedAlbum& album, TTab* tab, PictureOrder by);

}  // namespace ops
