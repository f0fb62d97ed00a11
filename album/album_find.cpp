// Searching the album: gathering every match onto a "Found" tab, and
// stepping to the next match.
#include <algorithm>
#include <cstdint>
#include <new>
#include <unordered_set>
#include <vector>

#include "album/album.h"
#include "frame/frame.h"
#include "group/group.h"
#include "platform/notebook/notebook.h"
#include "platform/objects/can.h"
#include "platform/objects/item.h"
#include "platform/objects/tab.h"
#include "platform/system/winapi.h"

int TAlbum::findAll(HWND tabHwnd, const char* text) {
    std::vector<TTab*> origins;
    return findAll(tabHwnd, text, origins);
}

int TAlbum::findAll(HWND tabHwnd, const char* text, std::vector<TTab*>& origins) {
    origins.clear();
    if (pGroup == nullptr || pGroup->getCan() == nullptr || text == nullptr) return 0;
    WaitCursor wait;

    TTab* result = new (std::nothrow) TTab(tabHwnd, loadText(kTextFound), pStrDict, pBagMngr);
    if (result == nullptr || result->getCan() == nullptr) {
        delete result;
        return 0;
    }
    foundCan = result->getCan();

    // Paths of the pictures already copied, compared as keys are (the
    // first occurrence wins without comparing each match against every
    // copy), but without making keys, which the first search after opening
    // would otherwise pay for every match.
    std::unordered_set<std::uint64_t> collected;
    // Where each copy came from, known here without a second walk.
    bool originsKept = true;
    CAN* tabs = pGroup->getCan();
    for (WNDTHING* t = tabs->first(); t != nullptr; t = tabs->next()) {
        auto* tab = dynamic_cast<TTab*>(t);
        CAN* pictures = tab != nullptr ? tab->getCan() : nullptr;
        if (pictures == nullptr) continue;
        for (WNDTHING* p = pictures->first(); p != nullptr; p = pictures->next()) {
            if (p->matches(text) == 0) continue;
            auto* picture = dynamic_cast<TItem*>(p);
            if (picture == nullptr) continue;
            const std::uint64_t key = picture->getPathId();
            if (collected.contains(key)) continue;
            foundItem = new (std::nothrow) TItem(hwnd, picture, pStrDict, pBagMngr, result);
            if (foundItem == nullptr) continue;
            foundCan->append(foundItem);
            collected.insert(key);
            if (originsKept) {
                try {
                    origins.push_back(tab);
                } catch (const std::bad_alloc&) {
                    originsKept = false;
                    std::vector<TTab*>().swap(origins);
                }
            }
        }
    }

    const int n = foundCan->count();
    if (n == 0) {
        delete result;
        foundCan = nullptr;
        foundItem = nullptr;
        return 0;
    }

    TTab* replaced = nullptr;
    if (foundTab != nullptr) {
        char name[30] = {};
        foundTab->getName(name, sizeof name);
        if (lstrcmp(name, loadText(kTextFound)) == 0) {
            if (currentItem != nullptr && currentItem->getOwner() == foundTab) {
                currentItem = nullptr;
            }
            foundCan = foundTab->getCan();
            pGroup->remove(foundTab);
            // The view may still show one of its pictures (selected when
            // the album was read): it takes the tabs afresh before they go.
            if (pNotebook != nullptr) pNotebook->setTabs(pGroup->getCan());
            if (foundCan != nullptr) foundCan->flush();
            replaced = foundTab;
        }
    }
    if (replaced != nullptr) std::replace(origins.begin(), origins.end(), replaced, result);
    foundTab = result;
    // Still the tab that was current before the search, possibly the one
    // just taken out: it is alive until the end.
    if (currentTab != nullptr) currentTab->update();
    pGroup->insert(result, nullptr, 0, nullptr);
    currentTab = result;
    if (pNotebook != nullptr) {
        pNotebook->selectTab(currentTab, 0);
        pNotebook->showTab(currentTab);
        pNotebook->addTab(currentTab, 0);
    }
    if (currentItem == nullptr) {
        currentItem = dynamic_cast<TItem*>(result->getCan()->at(0));
        if (pNotebook != nullptr) pNotebook->setCurrentItem(currentItem);
    }
    createTOC(hwnd);

    // The view now shows the new tab and the contents no longer stand for
    // the old one: nothing refers to it.
    foundCan = result->getCan();
    delete replaced;
    return n;
}

namespace {

// The picture when it matches, else null.
TItem* matching(WNDTHING* thing, const char* text) {
    if (thing->matches(text) == 0) return nullptr;
    return dynamic_cast<TItem*>(thing);
}

}  // namespace

int TAlbum::findNext(TTab*, TItem*, TItem* startItem, TTab* startTab, const char* text) {
    if (pGroup == nullptr || pGroup->getCan() == nullptr || text == nullptr) return 0;
    WaitCursor wait;
    CAN* tabs = pGroup->getCan();

    auto hit = [this](TTab* tab, TItem* picture) {
        currentTab = tab;
        currentItem = picture;
        tab->setCurrentItem(picture);
        return 1;
    };

    TTab* start = nullptr;
    WNDTHING* candidate = nullptr;
    if (startTab != nullptr) {
        if (startItem == nullptr) {
            start = startTab;
            if (start->getCan() != nullptr) candidate = start->getCan()->first();
        } else {
            // The picture's own tab, whatever tab was named with it.
            start = startItem->getOwner();
            if (start != nullptr && start->getCan() != nullptr) {
                candidate = start->getCan()->nextAfter(startItem);
            }
        }
    }
    if (start != nullptr && start->getCan() != nullptr) {
        CAN* pictures = start->getCan();
        for (WNDTHING* p = candidate; p != nullptr; p = pictures->nextAfter(p)) {
            if (TItem* picture = matching(p, text)) return hit(start, picture);
        }
        for (WNDTHING* t = tabs->nextAfter(start); t != nullptr; t = tabs->nextAfter(t)) {
            auto* tab = dynamic_cast<TTab*>(t);
            CAN* later = tab != nullptr ? tab->getCan() : nullptr;
            if (later == nullptr) continue;
            for (WNDTHING* p = later->first(); p != nullptr; p = later->next()) {
                if (TItem* picture = matching(p, text)) return hit(tab, picture);
            }
        }
    }
    for (WNDTHING* t = tabs->first(); t != nullptr; t = tabs->next()) {
        auto* tab = dynamic_cast<TTab*>(t);
        CAN* pictures = tab != nullptr ? tab->getCan() : nullptr;
        if (pictures == nullptr) continue;
        for (WNDTHING* p = pictures->first(); p != nullptr; p = pictures->next()) {
            if (TItem* picture = matching(p, text)) return hit(tab, picture);
        }
    }
    return 0;
}
