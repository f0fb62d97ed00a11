// The table of contents: built from the tabs, sorted together with them,
// and reorderings carried over to the tabs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "album/album.h"
#include "group/group.h"
#include "platform/notebook/notebook.h"
#include "platform/objects/can.h"
#include "platform/objects/item.h"
#include "platform/objects/tab.h"
#include "platform/objects/tocitem.h"

namespace {

// Checks that an album's contents entries mirror its tabs, that sorting moves both lists together,
// and that exchanging two entries is carried over to the tabs. The fixture puts tabs straight into
// the group, so a test calls createTOC before it reads or sorts entries. Results are compared as
// tab pointers, taken once from the group and once through the owners of the entries, which tells
// tabs with equal titles apart. The largest test compares alphabetize with a plain exchange sort
// run on integer ids.
constexpr HWND kOwner = 3;

// An empty album (no file) to which tabs are added straight into its group.
class Contents : public ::testing::Test {
protected:
    void SetUp() override {
        setSettingsDirectory("/nonexistent-settings");
        // The album was constructed with a null path, so kAlbumNoPath is the expected answer here,
        // not a failure.
        ASSERT_EQ(album.initialize(kOwner, 0, 0), kAlbumNoPath);
        setCursorSink([this](HCURSOR c) { cursors.push_back(c); });
        // Gives the platform a known cursor that alphabetize can put back. Clearing the record
        // afterwards keeps this call out of the sequences the tests compare.
        SetCursor(LoadCursor(0, IDC_ARROW));
        cursors.clear();
    }
    // The sink's lambda captures this fixture, so it must be replaced before the fixture is
    // destroyed.
    void TearDown() override { setCursorSink({}); }

    // Adds a tab with `pictures` pictures at the end of the group.
    TTab* addTab(const std::string& name, int pictures = 0) {
        auto* tab = new TTab(kOwner, name.c_str(), album.getPStrDict(), album.getPBagMngr());
        for (int i = 0; i < pictures; ++i) {
            const std::string path = "/p/" + name + std::to_string(i) + ".jpg";
            // The pictures go into the tab's own list without passing through the album, so the
            // tab is complete before it joins the group.
            tab->getCan()->append(new TItem(kOwner, path.c_str(), "", "", album.getPStrDict(),
                                            album.getPBagMngr(), tab));
        }
        EXPECT_EQ(album.getGroup()->insert(tab, nullptr, 0, nullptr), 1);
        return tab;
    }

    std::vector<WNDTHING*> tabOrder() const {
        std::vector<WNDTHING*> order;
        CAN* tabs = album.getCurrentTabCan();
        for (int i = 0; i < tabs->count(); ++i) order.push_back(tabs->at(i));
        return order;
    }
    std::vector<WNDTHING*> entryTabs() const {
        // An entry's owner is the tab it stands for, so this list can be compared directly with
        // tabOrder().
        std::vector<WNDTHING*> order;
        for (int i = 0; i < album.getTOCCan()->count(); ++i)
            order.push_back(album.getTOCCan()->at(i)->getOwner());
        return order;
    }
    std::vector<std::string> titles() const {
        std::vector<std::string> out;
        for (int i = 0; i < album.getTOCCan()->count(); ++i) {
            char title[80] = {};
            album.getTOCCan()->at(i)->getTitle(title, sizeof title);
            out.push_back(title);
        }
        return out;
    }

    // Declared before the album, which keeps its address: members are destroyed in reverse order,
    // so the album goes first.
    NOTEBOOK notebook;
    TAlbum album{&notebook, nullptr};
    std::vector<HCURSOR> cursors;
};

TEST_F(Contents, OneEntryPerTabWithItsNameAndPictureCount) {
    TTab* beach = addTab("Beach", 3);
    TTab* empty = addTab("Empty");
    TTab* city = addTab("City", 1);
    album.createTOC(kOwner);
    album.createTOC(kOwner);  // rebuilt, not added to
    ASSERT_EQ(album.getTOCCan()->count(), 3);
    EXPECT_EQ(entryTabs(), (std::vector<WNDTHING*>{beach, empty, city}));
    EXPECT_EQ(titles(), (std::vector<std::string>{"Beach", "Empty", "City"}));
    const int counts[] = {3, 0, 1};
    for (int i = 0; i < 3; ++i) {
        auto* entry = static_cast<TTOCItem*>(album.getTOCCan()->at(i));
        EXPECT_EQ(entry->getCount(), counts[i]);
        EXPECT_EQ(entry->getHwnd(), kOwner);
    }
}

TEST_F(Contents, AlphabetizeSortsEntriesAndTabsAlikeAndKeepsEqualTitlesInOrder) {
    TTab* d = addTab("delta");
    TTab* same1 = addTab("Same", 1);
    TTab* a = addTab("alpha");
    TTab* same2 = addTab("Same", 2);
    TTab* upper = addTab("Alpha");
    TTab* same3 = addTab("Same", 3);
    album.createTOC(kOwner);
    album.modified(0);
    album.alphabetize(kOwner);

    // The three tabs titled "Same" hold 1, 2 and 3 pictures and were added in that order.
    // Comparing pointers shows that they kept it, which the titles alone could not.
    const std::vector<WNDTHING*> expected{a, upper, d, same1, same2, same3};
    EXPECT_EQ(entryTabs(), expected);
    EXPECT_EQ(tabOrder(), expected);
    EXPECT_EQ(titles(),
              (std::vector<std::string>{"alpha", "Alpha", "delta", "Same", "Same", "Same"}));
    // Sorting moved tabs, yet the album does not count as modified.
    EXPECT_EQ(album.isModified(), 0);
    EXPECT_EQ(cursors, (std::vector<HCURSOR>{IDC_WAIT, IDC_ARROW}));

    // A value other than 0 or 1 shows that alphabetize neither clears the flag nor sets it anew.
    album.modified(4);
    album.alphabetize(kOwner);  // already sorted: nothing moves, the flag stays
    EXPECT_EQ(tabOrder(), expected);
    EXPECT_EQ(album.isModified(), 4);
}

TEST_F(Contents, AlphabetizeOnNoTabsShowsAndRestoresTheCursor) {
    album.alphabetize(kOwner);
    EXPECT_EQ(cursors, (std::vector<HCURSOR>{IDC_WAIT, IDC_ARROW}));
    EXPECT_EQ(album.getTOCCan()->count(), 0);
}

// The exchange sort done the long way, as a reference: adjacent entries
// exchanged when out of order, their tabs exchanged in step wherever they
// stand.
struct Reference {
    std::vector<int> entries;  // entry ids in contents order
    std::vector<int> tabs;     // tab ids in group order
};
// Takes its start by value and returns the sorted copy. With entries {0, 1}, tabs {1, 0} and title
// 0 greater than title 1, the entries become {1, 0} and the tabs {0, 1}: the two lists still
// disagree afterwards, because tabs are exchanged by identity and not by position.
Reference exchangeSort(const std::vector<std::string>& title, Reference r,
                       const std::vector<int>& tabOfEntry) {
    const int n = static_cast<int>(r.entries.size());
    // Finds where a tab id stands now. An id that is absent yields the size, which is no valid
    // index, so r.tabs must contain the tab of every entry.
    auto place = [&](int tab) {
        for (std::size_t i = 0; i < r.tabs.size(); ++i)
            if (r.tabs[i] == tab) return i;
        return r.tabs.size();
    };
    // After a pass the greatest title among positions 0 to m stands at m, so the next pass can
    // stop one earlier. With fewer than two entries no pass runs.
    for (int m = n - 1; m >= 1; --m) {
        for (int i = 0; i < m; ++i) {
            const int x = r.entries[static_cast<std::size_t>(i)];
            const int y = r.entries[static_cast<std::size_t>(i) + 1];
            // Strictly greater: equal titles are never exchanged, which keeps them in their
            // starting order.
            if (lstrcmp(title[static_cast<std::size_t>(x)].c_str(),
                        title[static_cast<std::size_t>(y)].c_str()) > 0) {
                std::swap(r.entries[static_cast<std::size_t>(i)],
                          r.entries[static_cast<std::size_t>(i) + 1]);
                std::swap(r.tabs[place(tabOfEntry[static_cast<std::size_t>(x)])],
                          r.tabs[place(tabOfEntry[static_cast<std::size_t>(y)])]);
            }
        }
    }
    return r;
}

TEST_F(Contents, AlphabetizeEndsAsTheExchangeSortEvenWhenTabsAreOutOfStep) {
    // Many equal and case-variant titles, including accented ones.
    const char* pieces[] = {"a", "A", "b", "B", "\xC3\xA9", "\xC3\x89", "e", "E", " ", "1"};
    std::uint32_t seed = 12345;
    // Unsigned arithmetic wraps at 32 bits, so the fixed seed gives the same titles and exchanges
    // on each run. The results lie between 0 and 32767.
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    const int n = 150;
    std::vector<std::string> title;
    std::vector<TTab*> tab;
    for (int i = 0; i < n; ++i) {
        std::string name;
        // The length, 1 to 3 pieces, is drawn once, before the pieces themselves. Such short names
        // make repeats likely.
        for (unsigned k = 0, len = 1 + next() % 3; k < len; ++k) name += pieces[next() % 10];
        title.push_back(name);
        tab.push_back(addTab(name));
    }
    album.createTOC(kOwner);
    // Reorder some tabs the way a carried-over reordering does, without
    // touching the contents: contents and tabs now disagree.
    Reference start;
    for (int i = 0; i < n; ++i) {
        start.entries.push_back(i);
        start.tabs.push_back(i);
    }
    for (int k = 0; k < 40; ++k) {
        // x and y may be equal. The exchange then leaves the order alone in the album and in the
        // reference alike.
        const int x = static_cast<int>(next() % n), y = static_cast<int>(next() % n);
        // Position x in the contents still means entry x, since these calls move tabs and leave
        // the entries where they are.
        album.shuffleObjects(kOwner, static_cast<TTOCItem*>(album.getTOCCan()->at(x)),
                             static_cast<TTOCItem*>(album.getTOCCan()->at(y)));
        // Entry k stands for tab k, wherever that tab now is.
        auto px = std::find(start.tabs.begin(), start.tabs.end(), x);
        auto py = std::find(start.tabs.begin(), start.tabs.end(), y);
        std::iter_swap(px, py);
    }
    // createTOC ran while the tabs stood in the order they were added, so entry i belongs to tab
    // i.
    std::vector<int> identity(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) identity[static_cast<std::size_t>(i)] = i;
    const Reference expected = exchangeSort(title, start, identity);

    // The exchanges above marked the album, so the flag is reset to let the last check speak for
    // alphabetize alone.
    album.modified(0);
    album.alphabetize(kOwner);
    // Turns the reference's ids back into tab pointers; tab[id] is the tab added as number id,
    // wherever it stands now.
    std::vector<WNDTHING*> wantEntries, wantTabs;
    for (int id : expected.entries) wantEntries.push_back(tab[static_cast<std::size_t>(id)]);
    for (int id : expected.tabs) wantTabs.push_back(tab[static_cast<std::size_t>(id)]);
    EXPECT_EQ(entryTabs(), wantEntries);
    EXPECT_EQ(tabOrder(), wantTabs);
    EXPECT_EQ(album.isModified(), 0);
}

TEST_F(Contents, ShuffleObjectsExchangesTheTabsOnlyAndAlwaysMarksTheAlbum) {
    TTab* one = addTab("One");
    TTab* two = addTab("Two");
    TTab* three = addTab("Three");
    album.createTOC(kOwner);
    auto* first = static_cast<TTOCItem*>(album.getTOCCan()->at(0));
    auto* third = static_cast<TTOCItem*>(album.getTOCCan()->at(2));

    album.modified(0);
    // Exchanging an entry with itself moves nothing but still marks the album, unlike alphabetize,
    // which leaves the flag alone even when tabs move.
    album.shuffleObjects(kOwner, first, first);
    EXPECT_EQ(album.isModified(), 1);
    EXPECT_EQ(tabOrder(), (std::vector<WNDTHING*>{one, two, three}));

    album.modified(0);
    album.shuffleObjects(kOwner, first, third);
    EXPECT_EQ(album.isModified(), 1);
    EXPECT_EQ(tabOrder(), (std::vector<WNDTHING*>{three, two, one}));
    // The entries keep their old order, so contents and tabs now disagree: the state from which
    // the random test starts its sort.
    EXPECT_EQ(entryTabs(), (std::vector<WNDTHING*>{one, two, three}));
}

}  // namespace
