// The names the page uses for categories and pictures. A category gets a
// number of its own for as long as it is in the album; a picture is named
// by its category's number and its key, which is one per file within a
// category. Nothing the page sends is ever taken as a path: every name is
// looked up among the album's own tabs and pictures, and a name that is not
// there finds nothing.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

class TAlbum;
class TItem;
class TTab;

namespace serve {

class IdBook {
public:
    void setAlbum(TAlbum* album) { album_ = album; }

    int tabId(const TTab* tab);
    // The tab numbered `id`, when it is still one of the album's.
    TTab* tab(int id);

    std::string pictureId(const TItem* item);
    // The picture named `id` ("TAB-KEY"), when the album still holds it.
    TItem* picture(const std::string& id);

    // Forgets tabs the album no longer holds (their memory may be reused).
    void prune();
    // Forgets every tab, for an album read again; numbers are never given
    // twice.
    void forget();

private:
    bool held(const TTab* tab) const;
    TAlbum* album_ = nullptr;
    std::unordered_map<const TTab*, int> ids_;
    std::unordered_map<int, TTab*> tabs_;
    int next_ = 1;
};

}  // namespace serve
