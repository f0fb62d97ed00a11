/*
 * Copies names, paths and counts out of the album's objects, which write their texts into a buffer
 * the caller supplies.
 */
#include "ops/album_items.h"

#include "album/album.h"
#include "platform/objects/can.h"
#include "platform/objects/item.h"
#include "platform/objects/tab.h"

namespace ops {

// The album's current picture counts only when its owner is the current tab. With no current tab
// it is returned as it is, null included.
TItem* currentPictureOf(const TAlbum& album) {
    TTab* tab = album.getCurrentTab();
    TItem* item = album.getCurrentItem();
    if (tab != nullptr && (item == nullptr || item->getOwner() != tab))
        return tab->getCurrentItem();
    return item;
}

std::string nameOf(const TTab* tab) {
    char name[TTab::kNameSize] = {};
    tab->getName(name, sizeof name);
    return name;
}

namespace {

// Reused by every call: listing a large album asks for millions of texts.
constexpr int kTextCapacity = 64 * 1024;
// Each getter returns a std::string copy, so the next call on the same thread may overwrite this
// buffer. kPathCapacity must not exceed its size.
thread_local char textSpace[kTextCapacity];

}  // namespace

std::string pathOf(const TItem* item) {
    item->getFileName(textSpace, kPathCapacity);
    return textSpace;
}

std::string fileNameOf(const TItem* item) {
    item->getName(textSpace, kPathCapacity);
    return textSpace;
}

std::string captionOf(const TItem* item) {
    item->getCaption(textSpace, kTextCapacity);
    return textSpace;
}

std::string keywordsOf(const TItem* item) {
    item->getKeywords(textSpace, kTextCapacity);
    return textSpace;
}

int pictureCount(const TTab* tab) {
    return tab->getCan() != nullptr ? tab->getCan()->count() : 0;
}

}  // namespace ops
