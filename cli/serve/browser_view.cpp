/*
 * Carries out the album's view calls through the headless base class and publishes each one as a
 * JSON event naming the call and the tab or picture it concerns. Tabs and pictures go out as ids
 * from the shared IdBook rather than as pointers. In every method the base call comes before the
 * publish, so an event tells of a change already made; removeThing must also gather its ids before
 * that base call.
 */
#include "cli/serve/browser_view.h"

#include <nlohmann/json.hpp>

#include "cli/serve/event_hub.h"
#include "cli/serve/id_book.h"
#include "ops/album_items.h"
#include "platform/objects/can.h"
#include "platform/objects/item.h"
#include "platform/objects/tab.h"
#include "platform/objects/wndthing.h"

using nlohmann::json;

namespace serve {

namespace {

json tabJson(IdBook& ids, TTab* tab) {
    if (tab == nullptr) return nullptr;
    return {{"id", ids.tabId(tab)}, {"name", ops::nameOf(tab)}, {"count", ops::pictureCount(tab)}};
}

json pictureJson(IdBook& ids, TItem* item) {
    // An item that no tab owns goes out as null, and no id is asked for it.
    if (item == nullptr || item->getOwner() == nullptr) return nullptr;
    return {{"id", ids.pictureId(item)}, {"name", ops::fileNameOf(item)}};
}

}  // namespace

void BrowserView::reset() {
    TAlbumView::reset();
    hub_.publish({{"call", "reset"}});
}

void BrowserView::addTab(TTab* tab, int quiet) {
    TAlbumView::addTab(tab, quiet);
    hub_.publish({{"call", "addTab"}, {"tab", tabJson(ids_, tab)}, {"quiet", quiet}});
}

void BrowserView::showTab(TTab* tab) {
    TAlbumView::showTab(tab);
    hub_.publish({{"call", "showTab"}, {"tab", tabJson(ids_, tab)}});
}

void BrowserView::selectTab(TTab* tab, int flag) {
    TAlbumView::selectTab(tab, flag);
    hub_.publish({{"call", "selectTab"}, {"tab", tabJson(ids_, tab)}});
}

void BrowserView::setTabs(CAN* tabs) {
    TAlbumView::setTabs(tabs);
    hub_.publish({{"call", "setTabs"}, {"count", tabs != nullptr ? tabs->count() : 0}});
}

void BrowserView::addThing(WNDTHING* thing) {
    TAlbumView::addThing(thing);
    if (thing == nullptr) return;
    // A contents thing has no picture to tell of, so the event names just the tab that owns it.
    if (thing->getKind() == kKindContents) {
        hub_.publish({{"call", "addThing"},
                      {"kind", "contents"},
                      {"tab", tabJson(ids_, thing->getOwner())}});
        return;
    }
    auto* item = dynamic_cast<TItem*>(thing);
    hub_.publish({{"call", "addThing"},
                  {"kind", "picture"},
                  {"tab", tabJson(ids_, item != nullptr ? item->getOwner() : nullptr)},
                  {"picture", pictureJson(ids_, item)}});
}

void BrowserView::removeThing(CAN* container, int kind, CAN* pictures) {
    // The target is known only until the base has taken it out.
    WNDTHING* target = target_;
    json event = {{"call", "removeThing"}, {"kind", kind == 0 ? "contents" : "picture"}};
    // A target that is null or not in the container leaves the event with its call and kind alone.
    // For kind 0 the tab is the target's owner; for other kinds the target must be a TItem, and
    // its picture is named as well.
    if (target != nullptr && container != nullptr && container->indexOf(target) >= 0) {
        if (kind == 0) {
            event["tab"] = {{"id", ids_.tabId(target->getOwner())}};
        } else if (auto* item = dynamic_cast<TItem*>(target)) {
            event["tab"] = {{"id", ids_.tabId(item->getOwner())}};
            event["picture"] = pictureJson(ids_, item);
        }
    }
    TAlbumView::removeThing(container, kind, pictures);
    hub_.publish(event);
}

void BrowserView::setCurrentItem(TItem* item) {
    TAlbumView::setCurrentItem(item);
    hub_.publish({{"call", "setCurrentItem"}, {"picture", pictureJson(ids_, item)}});
}

void BrowserView::selectItem(TItem* item) {
    TAlbumView::selectItem(item);
    hub_.publish({{"call", "selectItem"}, {"picture", pictureJson(ids_, item)}});
}

}  // namespace serve
