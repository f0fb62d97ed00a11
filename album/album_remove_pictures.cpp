// Removing many pictures of one category at once: what removeItem does for
// one picture, with the tab's container walked once rather than once per
// picture, so that clearing out thousands of pictures stays linear.
#include <vector>

#include "album/album.h"
#include "group/group.h"
#include "platform/notebook/notebook.h"
#include "platform/objects/can.h"
#include "platform/objects/item.h"
#include "platform/objects/tab.h"

int TAlbum::removePictures(HWND, TTab* tab, const std::vector<TItem*>& pictures, int releaseArg) {
    if (tab == nullptr || pGroup == nullptr || pGroup->getCan() == nullptr) return 0;
    if (pGroup->getCan()->indexOf(tab) < 0) return 0;
    CAN* can = tab->getCan();
    if (can == nullptr || pictures.empty()) return 0;
    std::vector<WNDTHING*> things;
    things.reserve(pictures.size());
    for (TItem* picture : pictures) {
        if (picture != nullptr && picture->getOwner() == tab) things.push_back(picture);
    }
    const std::vector<WNDTHING*> removed = can->detachAll(things);
    if (removed.empty()) return 0;
    modifiedFlag = 1;
    currentItem = nullptr;
    // No one picture is named: the view lets go of its current and
    // selected picture, as for a picture it does not know.
    if (pNotebook != nullptr) {
        pNotebook->setTarget(nullptr);
        pNotebook->removeThing(can, 1, nullptr);
    }
    for (WNDTHING* thing : removed) {
        auto* picture = static_cast<TItem*>(thing);
        if (foundItem == picture) foundItem = nullptr;
        picture->release(releaseArg);
        delete picture;
    }
    return static_cast<int>(removed.size());
}
