// Adding and removing categories and pictures, keeping the group, the
// contents, the album's pointers and the notebook view in step.
#include <new>

#include "album/album.h"
#include "frame/frame.h"
#include "group/group.h"
#include "platform/notebook/notebook.h"
#include "platform/objects/can.h"
#include "platform/objects/item.h"
#include "platform/objects/tab.h"
#include "platform/objects/tocitem.h"
#include "platform/system/winapi.h"

namespace {

// A contents entry for `tab` as it stands now; null when none could be made.
TTOCItem* makeEntry(TTab* tab, HWND hwnd, TStrDict* dict, TBagMngr* bags) {
    char name[TTab::kNameSize] = {};
    tab->getName(name, sizeof name);
    CAN* pictures = tab->getCan();
    const int count = pictures != nullptr ? pictures->count() : 0;
    return new (std::nothrow) TTOCItem(hwnd, name, count, tab, dict, bags);
}

// Takes every entry of `toc` that stands for `tab` out and destroys it,
// except `keep` (detached all the same): nothing may refer to the tab once
// it is destroyed, whichever entry the caller named.
void dropEntriesOf(CAN* toc, const TTab* tab, WNDTHING* keep) {
    if (toc == nullptr) return;
    for (int i = toc->count() - 1; i >= 0; --i) {
        WNDTHING* entry = toc->at(i);
        if (entry == nullptr || entry->getOwner() != tab) continue;
        toc->detach(entry);
        if (entry != keep) delete entry;
    }
}

bool holds(const CAN* can, const WNDTHING* thing) {
    return can != nullptr && thing != nullptr && can->indexOf(thing) >= 0;
}

// The view normally takes the thing out; without a view, or when it took
// something else, nothing may stay behind in the container.
void makeSureDetached(CAN* can, WNDTHING* thing) {
    if (holds(can, thing)) can->detach(thing);
}

// A tab made with another album's dictionary or bag manager takes its
// pictures' texts and folders along (see addItem).
void joinAlbum(TTab* tab, TStrDict* dict, TBagMngr* bags) {
    if (tab->getDict() != dict || tab->getBags() != bags) tab->moveInto(dict, bags);
}

void warnDuplicatePicture(const TItem* item) {
    constexpr unsigned kStyle = MB_SYSTEMMODAL | MB_ICONEXCLAMATION;
    // Refusing a folder dropped twice warns once per picture: nothing is
    // formatted for a sink that does not show it.
    if (!messageBoxShowsText()) {
        MessageBox(0, "", loadText(kTextCaption), kStyle);
        return;
    }
    // One more than the limit: copyText accepts a text of exactly `limit`
    // characters and then writes its NUL after them.
    char format[128 + 1] = {};
    copyText(format, kTextDuplicatePicture, 128);
    char fileName[kPathCapacity];
    item->getFileName(fileName, sizeof fileName);
    char message[kPathCapacity + sizeof format];
    wsprintf(message, sizeof message, format, fileName);
    MessageBox(0, message, loadText(kTextCaption), kStyle);
}

// Equal file-name texts on `tab`, letter case counting. Pictures of this
// album are found through the tab's key index; a picture made for another
// dictionary has keys of its own, so it is compared by its text.
bool isDupPicture(TTab* tab, TItem* item, TStrDict* dict, TBagMngr* bags) {
    if (item->getDict() == dict && item->getBags() == bags) {
        return tab->findKey(item->getKey()) != nullptr;
    }
    CAN* pictures = tab->getCan();
    char wanted[kPathCapacity] = {};
    char other[kPathCapacity] = {};
    item->getFileName(wanted, sizeof wanted);
    for (WNDTHING* thing = pictures->first(); thing != nullptr; thing = pictures->next()) {
        auto* picture = dynamic_cast<TItem*>(thing);
        if (picture == nullptr) continue;
        picture->getFileName(other, sizeof other);
        if (lstrcmp(wanted, other) == 0) return true;
    }
    return false;
}

}  // namespace

int TAlbum::addNewTab(TTab* tab, TMetrDlg* meter, int quiet) {
    if (tab == nullptr || pGroup == nullptr || holds(pGroup->getCan(), tab)) return 0;
    if (pGroup->insert(tab, nullptr, 1, meter) == 0) return 0;
    modifiedFlag = 1;
    joinAlbum(tab, pStrDict, pBagMngr);
    if (TTOCItem* entry = makeEntry(tab, hwnd, pStrDict, pBagMngr); entry != nullptr) {
        if (tocCan != nullptr) {
            tocCan->append(entry);
        } else {
            delete entry;  // no contents to hold it
        }
    }
    if (pNotebook != nullptr) pNotebook->addTab(tab, quiet);
    tab->update();
    if (quiet == 0 && pNotebook != nullptr) pNotebook->showTab(tab);
    return 1;
}

int TAlbum::addTab(TTab* tab, TItem* item, int checkDup) {
    // `item` may be a contents entry handed over as a TItem pointer: it is
    // only ever used as the thing it really is.
    return insertTabBefore(tab, reinterpret_cast<WNDTHING*>(item), checkDup);
}

int TAlbum::insertTabBefore(TTab* tab, WNDTHING* item, int checkDup, WNDTHING* placed) {
    if (tab == nullptr || pGroup == nullptr || holds(pGroup->getCan(), tab)) return 0;
    TTab* beforeTab = item != nullptr ? item->getOwner() : nullptr;
    if (pGroup->insert(tab, beforeTab, checkDup, nullptr) == 0) return 0;
    modifiedFlag = 1;
    joinAlbum(tab, pStrDict, pBagMngr);
    if (placed != nullptr && holds(tocCan, placed)) {
        // Already in the contents: it moves to where its tab now stands, so
        // that entries and tabs still run one to one.
        tocCan->detach(placed);
        const int place = pGroup->getCan()->indexOf(tab);
        tocCan->insert(placed, place >= 0 ? tocCan->at(place) : nullptr);
        if (pNotebook != nullptr) pNotebook->addThing(placed);
    } else if (TTOCItem* entry = makeEntry(tab, hwnd, pStrDict, pBagMngr); entry != nullptr) {
        if (pNotebook != nullptr) pNotebook->addThing(entry);
        if (tocCan == nullptr) {
            delete entry;  // no contents to hold it
        } else if (!holds(tocCan, entry)) {
            // The view did not place it: put it where its tab stands, the
            // entries running one to one with the tabs.
            const int place = pGroup->getCan()->indexOf(tab);
            tocCan->insert(entry, place >= 0 ? tocCan->at(place) : nullptr);
        }
    }
    if (item != nullptr) item->update();
    return 1;
}

int TAlbum::isDupCategory(const char* name) {
    if (pGroup == nullptr || name == nullptr) return 0;
    return pGroup->isDupCategory(name);
}

TTab* TAlbum::removeTab(TTab* tab) {
    // A tab of another group (or none) is not ours to destroy.
    if (tab == nullptr || pGroup == nullptr || !holds(pGroup->getCan(), tab)) return nullptr;
    modifiedFlag = 1;
    if (currentItem != nullptr && currentItem->getOwner() == tab) currentItem = nullptr;
    currentTab = dynamic_cast<TTab*>(pGroup->remove(tab));
    if (pNotebook != nullptr) pNotebook->setTabs(pGroup->getCan());
    if (currentItem == nullptr) {
        if (currentTab != nullptr && currentTab->getCan() != nullptr) {
            currentItem = dynamic_cast<TItem*>(currentTab->getCan()->first());
        }
        if (pNotebook != nullptr) pNotebook->setCurrentItem(currentItem);
    }
    if (pNotebook != nullptr) {
        pNotebook->selectTab(currentTab, 0);
        pNotebook->showTab(currentTab);
    }
    // Taken out before the tab goes, so that the search compares live
    // pointers.
    dropEntriesOf(tocCan, tab, nullptr);
    if (foundItem != nullptr && foundItem->getOwner() == tab) foundItem = nullptr;
    delete tab;
    if (foundTab == tab) foundTab = nullptr;
    return currentTab;
}

int TAlbum::addItem(HWND hwnd, TItem* item, TItem* before) {
    return addItem(hwnd, reinterpret_cast<WNDTHING*>(item), reinterpret_cast<WNDTHING*>(before));
}

int TAlbum::addItem(HWND, WNDTHING* thing, WNDTHING* before) {
    modifiedFlag = 1;
    if (thing == nullptr) return 1;
    if (thing->getKind() == kKindContents) {
        if (TTab* tab = thing->getOwner(); tab != nullptr) insertTabBefore(tab, before, 0, thing);
        return 1;
    }
    auto* item = dynamic_cast<TItem*>(thing);
    if (item == nullptr || currentTab == nullptr || currentTab->getCan() == nullptr) return 1;
    if (isDupPicture(currentTab, item, pStrDict, pBagMngr)) {
        warnDuplicatePicture(item);
        return 0;
    }
    // Made with another album's dictionary or bag manager: its texts and
    // folder come along, so that the album writes ids of its own and its
    // keys are never taken for those of other pictures.
    if (item->getDict() != pStrDict || item->getBags() != pBagMngr)
        item->moveInto(pStrDict, pBagMngr);
    CAN* pictures = currentTab->getCan();
    if (pNotebook != nullptr) pNotebook->addThing(item);
    if (!holds(pictures, item)) {
        item->setOwner(currentTab);
        pictures->append(item);
    }
    return 1;
}

int TAlbum::removeItem(HWND hwnd, TItem* item, int releaseArg) {
    return removeItem(hwnd, reinterpret_cast<WNDTHING*>(item), releaseArg);
}

int TAlbum::removeItem(HWND hwnd, WNDTHING* thing, int releaseArg) {
    if (thing == nullptr || pGroup == nullptr) return 0;
    TTab* owner = thing->getOwner();
    if (owner == nullptr) return 0;
    if (thing->getKind() == kKindContents) {
        // An entry for a tab of another group (or a stale one) removes nothing.
        if (!holds(pGroup->getCan(), owner)) return 0;
        modifiedFlag = 1;
        pGroup->invalidate(hwnd, 1, owner->getId());
        if (currentItem != nullptr && currentItem->getOwner() == owner) currentItem = nullptr;
        pGroup->remove(owner);
        if (currentTab == owner) currentTab = nullptr;
        if (pNotebook != nullptr) {
            // The view takes out the thing going, whatever the host named.
            pNotebook->setTarget(thing);
            pNotebook->removeThing(tocCan, 0, owner->getCan());
        }
        // The entries leave the contents before their tab is destroyed.
        dropEntriesOf(tocCan, owner, thing);
        if (foundTab == owner) foundTab = nullptr;
        if (foundItem != nullptr && foundItem->getOwner() == owner) foundItem = nullptr;
        delete owner;
        delete thing;  // the entry stood for the tab and went with it
        return 1;
    }
    auto* item = dynamic_cast<TItem*>(thing);
    CAN* pictures = owner->getCan();
    if (item == nullptr || !holds(pictures, item)) return 0;
    modifiedFlag = 1;
    currentItem = nullptr;
    if (pNotebook != nullptr) {
        pNotebook->setTarget(item);
        pNotebook->removeThing(pictures, 1, nullptr);
    }
    makeSureDetached(pictures, item);
    if (owner->getCurrentItem() == item) owner->setCurrentItem(nullptr);
    if (foundItem == item) foundItem = nullptr;
    item->release(releaseArg);
    delete item;
    return 0;
}

int TAlbum::getNumberImages() {
    return pGroup != nullptr ? pGroup->getNumberItems(nullptr) : 0;
}

int TAlbum::getImageNumber() {
    if (pGroup == nullptr || currentTab == nullptr || currentTab->getCan() == nullptr) return 0;
    return pGroup->getNumberItems(currentTab) + 1;
}
