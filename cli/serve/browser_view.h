// The notebook view behind the page: it places what the album hands it as
// the headless view does, and turns every call the album makes on it into
// an event for the open pages.
#pragma once

#include "album/album_view.h"

namespace serve {

class EventHub;
class IdBook;

class BrowserView : public TAlbumView {
public:
    BrowserView(EventHub& hub, IdBook& ids) : hub_(hub), ids_(ids) {}

    void reset() override;
    void addTab(TTab* tab, int quiet) override;
    void showTab(TTab* tab) override;
    void selectTab(TTab* tab, int flag) override;
    void setTabs(CAN* tabs) override;
    void addThing(WNDTHING* thing) override;
    void removeThing(CAN* container, int kind, CAN* pictures) override;
    void setCurrentItem(TItem* item) override;
    void selectItem(TItem* item) override;

private:
    EventHub& hub_;
    IdBook& ids_;
};

}  // namespace serve
