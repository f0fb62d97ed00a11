// The headless view placing what the album hands it into the album's own
// containers.
#include "album/album_view.h"

#include "album/album.h"
#include "platform/objects/can.h"
#include "platform/objects/item.h"
#include "platform/objects/tab.h"
#include "platform/objects/wndthing.h"

void TAlbumView::addThing(WNDTHING* thing) {
    if (thing == nullptr || album_ == nullptr) return;
    if (thing->getKind() == kKindContents) {
        CAN* contents = album_->getTOCCan();
        if (contents == nullptr || contents->indexOf(thing) >= 0) return;
        // Entries run one to one with the tabs, so the entry goes before the
        // entry standing where its tab stands.
        CAN* tabs = album_->getCurrentTabCan();
        const int place = tabs != nullptr ? tabs->indexOf(thing->getOwner()) : -1;
        contents->insert(thing, place >= 0 ? contents->at(place) : nullptr);
        return;
    }
    auto* picture = dynamic_cast<TItem*>(thing);
    TTab* tab = album_->getCurrentTab();
    CAN* pictures = album_->getCurrentItemCan();
    if (picture == nullptr || tab == nullptr || pictures == nullptr) return;
    picture->setOwner(tab);
    pictures->append(picture);
}
