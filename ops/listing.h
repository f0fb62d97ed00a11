// What `album info` and `album ls` show of an album: its header, access
// and counts, its categories, the pictures of one category.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/metadata/picture_info.h"

class TItem;
class TTab;

namespace ops {

class OpenedAlbum;

// Whether an edit would find the album held: asked before opening it, as
// our own open would hold it too.
struct HoldBeforeOpening {
    bool held = false;
    std::string user;  // the album command holding it; empty for another program
};
HoldBeforeOpening holdBeforeOpening(const std::string& file);

struct AlbumFacts {
    std::string signature;  // as the header holds it, blanks and all
    std::string notice;
    int version = 0;
    int formatLevel = 0;
    // What an edit would meet: "alternate picture drive", "read-only file",
    // "in use by another program", "in use by another album command";
    // empty when it could write.
    std::string readOnly;
    std::string user;  // the album command that holds it, if one does
    int categories = 0;
    int pictures = 0;
    TTab* currentCategory = nullptr;
    TItem* currentPicture = nullptr;  // the current category's own
    TTab* foundCategory = nullptr;
};
// Of an album opened to read, held as `before` found it.
AlbumFacts albumFacts(OpenedAlbum& album, const HoldBeforeOpening& before);

struct CategoryCount {
    TTab* category = nullptr;
    int pictures = 0;
};
struct Categories {
    std::vector<CategoryCount> categories;  // in order
    long long pictures = 0;                 // on them all
};
Categories listCategories(const OpenedAlbum& album);

// The category names of an album file, in order, read from its header and
// group record alone: the tab records' names, their pictures' records
// skipped and no text of the dictionary read, so that a shell completing a
// name gets them at once from an album of millions of pictures. Nothing
// when the file is no album whose group record reads whole (open it to
// learn why). Damage past the group record is not seen here.
std::optional<std::vector<std::string>> categoryNamesOf(const std::string& file);

// One picture of a listing. `info` is what its file says (date taken,
// size), only when the listing reads the files; null otherwise.
struct ListedPicture {
    TItem* item;
    const std::string& path;
    const TPictureInfo* info;
};
// Hands each picture of `category` to `each`, in order, without keeping
// them: a category may hold millions. With `readFiles`, the files are read
// a batch at a time on the reader pool. Returns how many the category
// holds.
int listPictures(TTab* category, bool readFiles,
                 const std::function<void(const ListedPicture&)>& each);

}  // namespace ops
