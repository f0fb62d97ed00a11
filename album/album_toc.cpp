// The table of contents: one entry per tab, built afresh from the group,
// sorted together with the tabs, and reorderings carried over to the tabs.
#include <algorithm>
#include <array>
#include <cstddef>
#include <new>
#include <numeric>
#include <vector>

#include "album/album.h"
#include "group/group.h"
#include "platform/objects/can.h"
#include "platform/objects/tab.h"
#include "platform/objects/tocitem.h"

namespace {

constexpr int kTitleSize = 80;
constexpr int kContentsDelta = 48;

}  // namespace

void TAlbum::createTOC(HWND owner) {
    if (tocCan != nullptr) {
        tocCan->flush();
        delete tocCan;
    }
    tocCan = new (std::nothrow) CAN(kContentsDelta);
    if (tocCan == nullptr || pGroup == nullptr) return;
    CAN* tabs = pGroup->getCan();
    if (tabs == nullptr) return;

    char name[kTitleSize];
    for (WNDTHING* thing = tabs->first(0); thing != nullptr; thing = tabs->next(-1)) {
        TTab* tab = static_cast<TTab*>(thing);
        const int count = tab->getCan() != nullptr ? tab->getCan()->count() : 0;
        name[0] = '\0';
        tab->getName(name, kTitleSize);
        TTOCItem* entry = new (std::nothrow) TTOCItem(owner, name, count, tab, pStrDict, pBagMngr);
        if (entry != nullptr) tocCan->append(entry);
    }
}

// Ends in the order an exchange sort of adjacent entries would give (titles
// ascending by lstrcmp, equal titles in their old order), with each entry's
// tab exchanged in step, but in n log n comparisons and fewer than n
// exchanges: each exchange moves one entry to its final place.
void TAlbum::alphabetize(HWND window) {
    if (tocCan == nullptr || pGroup == nullptr || pGroup->getCan() == nullptr) return;
    WaitCursor cursor;
    CAN* tabs = pGroup->getCan();
    const int n = tocCan->count();
    if (n < 2) return;

    std::vector<WNDTHING*> entries(static_cast<std::size_t>(n));
    std::vector<std::array<char, kTitleSize>> titles(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const auto k = static_cast<std::size_t>(i);
        entries[k] = tocCan->at(i);
        titles[k][0] = '\0';
        if (entries[k] != nullptr) entries[k]->getTitle(titles[k].data(), kTitleSize);
    }
    std::vector<std::size_t> order(static_cast<std::size_t>(n));
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return lstrcmp(titles[a].data(), titles[b].data()) < 0;
    });

    // Exchanging the same pair in both containers keeps every entry's tab
    // on the place it had relative to the entry, so the tabs end in the
    // order the exchange sort would leave them.
    for (int k = 0; k < n; ++k) {
        WNDTHING* wanted = entries[order[static_cast<std::size_t>(k)]];
        WNDTHING* here = tocCan->at(k);
        if (here == wanted || here == nullptr || wanted == nullptr) continue;
        tocCan->exchange(window, here, wanted, 0);
        tabs->exchange(window, here->getOwner(), wanted->getOwner(), 0);
    }
}

void TAlbum::shuffleObjects(HWND window, TTOCItem* first, TTOCItem* second) {
    modifiedFlag = 1;
    if (pGroup == nullptr || pGroup->getCan() == nullptr || first == nullptr || second == nullptr)
        return;
    pGroup->getCan()->exchange(window, first->getOwner(), second->getOwner(), 1);
}
