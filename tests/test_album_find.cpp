// Find all and find next: what is collected, in which order, what becomes
// current, what the view is told, and what each picture is asked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "album/album.h"
#include "group/group.h"
#include "platform/objects/can.h"
#include "platform/objects/item.h"
#include "platform/objects/tab.h"
#include "platform/objects/tocitem.h"
#include "platform/system/winapi.h"
#include "support/recording_notebook.h"

namespace {

using Strings = std::vector<std::string>;

// A picture that counts how often a search asks it.
class CountingPicture : public TItem {
public:
    using TItem::TItem;
    // Counts the question before passing it on, so a picture that does not match is counted as
    // well.
    int matches(const char* text) override {
        ++asked;
        return TItem::matches(text);
    }
    // Nothing sets this back, so it is the total over all searches since the picture was made.
    int asked = 0;
};

struct PictureLine {
    std::string path;
    std::string caption;
    std::string keywords;
};
struct TabLine {
    std::string name;
    std::vector<PictureLine> pictures;
};

// Writes down every cursor shown while it lives; starts from the arrow.
class Cursors {
public:
    // The arrow is set before the sink is installed, so this first change is not written down and
    // `shown` starts empty.
    Cursors() {
        SetCursor(LoadCursor(0, IDC_ARROW));
        setCursorSink([this](HCURSOR c) { shown.push_back(c); });
    }
    // The sink holds a pointer to this object, so it has to be taken out before the object goes; a
    // later SetCursor would otherwise write into a dead vector.
    ~Cursors() { setCursorSink({}); }
    // The wait cursor was shown and the arrow is back.
    bool waitedAndRestored() const {
        // Exactly two changes are allowed: a cursor set twice, or an arrow that never comes back,
        // makes this false.
        return shown.size() == 2 && shown[0] == LoadCursor(0, IDC_WAIT) &&
               shown[1] == LoadCursor(0, IDC_ARROW);
    }
    std::vector<HCURSOR> shown;
};

// An album built from a table of tabs, wired to a notebook that records what it is told. Tests
// address tabs and pictures by position, in the order of the table; a Found tab comes after them.
struct World {
    explicit World(const std::vector<TabLine>& tabs) : album(&view, nullptr) {
        view.setAlbum(&album);
        album.initialize(0, 0, 0);  // no path: the empty album
        for (const TabLine& line : tabs) add(line);
        // Building the tabs may leave entries and a modified mark behind. Both are wiped here, so
        // that what a test sees later comes from its own calls.
        view.clearCalls();
        album.modified(0);
    }

    // The contents are built after the pictures are in, since their entries carry the number of
    // pictures, as in "Pets:3".
    TTab* add(const TabLine& line) {
        TTab* t = new TTab(0, line.name.c_str(), album.getPStrDict(), album.getPBagMngr());
        EXPECT_EQ(album.addTab(t, nullptr, 0), 1);
        for (const PictureLine& p : line.pictures) put(t, p);
        album.createTOC(0);
        return t;
    }
    // Appends straight to the tab's container, past the album: neither the contents nor the
    // modified mark is brought up to date here. Tests also use it to slip a picture into a tab
    // after a search.
    CountingPicture* put(TTab* t, const PictureLine& p) {
        auto* picture =
            new CountingPicture(0, p.path.c_str(), p.caption.c_str(), p.keywords.c_str(),
                                album.getPStrDict(), album.getPBagMngr(), t);
        t->getCan()->append(picture);
        return picture;
    }

    TTab* tab(int index) const { return static_cast<TTab*>(album.getCurrentTabCan()->at(index)); }
    // The index is not checked here, so it must name a picture that exists. The pointer is to the
    // picture itself, which lets tests compare identity and not just names.
    TItem* picture(int tabIndex, int index) const {
        return static_cast<TItem*>(tab(tabIndex)->getCan()->at(index));
    }
    Strings tabNames() const {
        Strings out;
        CAN* tabs = album.getCurrentTabCan();
        for (int i = 0; i < tabs->count(); ++i)
            out.push_back(RecordingNotebook::describe(tabs->at(i)));
        return out;
    }
    Strings contents() const {
        Strings out;
        CAN* toc = album.getTOCCan();
        for (int i = 0; i < toc->count(); ++i) {
            auto* entry = static_cast<TTOCItem*>(toc->at(i));
            out.push_back(std::string(entry->title()) + ":" + std::to_string(entry->getCount()));
        }
        return out;
    }
    // "full path|caption" of each picture of a tab.
    static Strings picturesOf(const TTab* t) {
        Strings out;
        for (int i = 0; i < t->getCan()->count(); ++i) {
            auto* p = static_cast<TItem*>(t->getCan()->at(i));
            // Both buffers start zeroed, so a text that is not filled in reads as empty.
            char path[kPathCapacity] = {};
            char caption[256] = {};
            p->getFileName(path, sizeof path);
            p->getCaption(caption, sizeof caption);
            out.push_back(std::string(path) + "|" + caption);
        }
        return out;
    }
    // The cast holds only for pictures made by put(), so this is not for the copies a search
    // places on the Found tab.
    int askedOf(int tabIndex, int index) const {
        return static_cast<CountingPicture*>(picture(tabIndex, index))->asked;
    }

    // The view stands before the album because members are built in this order and destroyed in
    // reverse: the album gets the address of a finished view, and the view outlives it.
    RecordingNotebook view;
    TAlbum album;
};

// For "cat", five of the seven pictures match: by caption, file name or keywords, in either letter
// case. The second /p/cat1.jpg is a path already met, so four are gathered; dog and rose do not
// match.
const std::vector<TabLine> kCats = {
    {"Pets",
     {{"/p/cat1.jpg", "black cat", ""},
      {"/p/dog.jpg", "dog", ""},
      {"/p/tabby.jpg", "", "Cat, striped"}}},
    {"Garden",
     {{"/p/cat1.jpg", "the same file again", "cat"},
      {"/p/CAT1.jpg", "other letter case", ""},
      {"/q/cat1.jpg", "other folder", ""},
      {"/p/rose.jpg", "rose", ""}}},
};
const Strings kCatsFound = {"/p/cat1.jpg|black cat", "/p/tabby.jpg|",
                            "/p/CAT1.jpg|other letter case", "/q/cat1.jpg|other folder"};

// ---- find all ----

TEST(FindAll, NothingMatchingChangesNothing) {
    // An unsuccessful search must leave no trace but the cursor's round trip: no tab, no change of
    // the current tab or picture, no call to the view, no modified mark.
    struct Case {
        const char* name;
        std::vector<TabLine> tabs;
        const char* text;
    };
    const Case cases[] = {
        {"no tabs", {}, "cat"},
        {"no match", kCats, "zebra"},
        {"empty text", kCats, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w(c.tabs);
        // Makes a picture on the second tab current, so that there is something a failed search
        // could lose. With no tabs, the current tab and picture are compared as they stand.
        if (!c.tabs.empty()) {
            w.album.setCurrentTab(w.tab(1));
            w.album.setCurrentItem(w.picture(1, 2));
        }
        TTab* tab = w.album.getCurrentTab();
        TItem* item = w.album.getCurrentItem();
        const Strings names = w.tabNames();
        const Strings contents = w.contents();
        Cursors cursors;

        EXPECT_EQ(w.album.findAll(0, c.text), 0);
        EXPECT_TRUE(cursors.waitedAndRestored());
        EXPECT_EQ(w.album.getFoundTab(), nullptr);
        EXPECT_EQ(w.album.getCurrentTab(), tab);
        EXPECT_EQ(w.album.getCurrentItem(), item);
        EXPECT_EQ(w.tabNames(), names);
        EXPECT_EQ(w.contents(), contents);
        // The entries were last cleared when World was built, so this also shows that
        // setCurrentTab and setCurrentItem above tell the view nothing.
        EXPECT_EQ(w.view.entries(), Strings{});
        EXPECT_EQ(w.album.isModified(), 0);
    }
}

TEST(FindAll, GathersCopiesInAlbumOrderEachFileNameOnce) {
    World w(kCats);
    // A mark of 2 differs from both 0 and 1, so the check below would notice a search that clears
    // the mark as well as one that sets it.
    w.album.modified(2);
    Cursors cursors;

    // The search text ignores letter case, since "CAT" finds "black cat", while paths are compared
    // exactly. The 7 is the window handle the new tab must carry.
    EXPECT_EQ(w.album.findAll(7, "CAT"), 4);
    EXPECT_TRUE(cursors.waitedAndRestored());
    TTab* found = w.album.getFoundTab();
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(w.tabNames(), (Strings{"Pets", "Garden", "Found"}));
    // The same full path stands once, copied from its first occurrence;
    // texts differing in letter case or folder are different pictures.
    EXPECT_EQ(World::picturesOf(found), kCatsFound);
    for (int i = 0; i < found->getCan()->count(); ++i) {
        auto* copy = static_cast<TItem*>(found->getCan()->at(i));
        EXPECT_EQ(copy->getOwner(), found);
        EXPECT_NE(copy, w.picture(0, 0));
    }
    EXPECT_EQ(found->getHwnd(), 7u);
    EXPECT_EQ(w.picture(0, 0)->getOwner(), w.tab(0));  // the sources stay put
    EXPECT_EQ(w.tab(1)->getCan()->count(), 4);

    EXPECT_EQ(w.album.getCurrentTab(), found);
    EXPECT_EQ(w.album.getCurrentItem(), found->getCan()->at(0));
    // The order matters: the new tab is selected and shown before it is added, and its first
    // picture becomes current last.
    EXPECT_EQ(w.view.entries(), (Strings{"selectTab(Found,0)", "showTab(Found)", "addTab(Found,0)",
                                         "setCurrentItem(cat1.jpg)"}));
    EXPECT_EQ(w.contents(), (Strings{"Pets:3", "Garden:4", "Found:4"}));
    EXPECT_EQ(w.album.isModified(), 2);  // a search is not an edit
    // Each picture is asked once.
    for (int t = 0; t < 2; ++t) {
        // This includes the pictures that do not match and the second /p/cat1.jpg, which is left
        // out of the result.
        for (int i = 0; i < w.tab(t)->getCan()->count(); ++i) EXPECT_EQ(w.askedOf(t, i), 1);
    }
}

// Folders that a rewrite of paths made equal hold the same file: it is
// gathered once, from its first occurrence.
TEST(FindAll, PicturesWhosePathsWereMadeEqualStandOnce) {
    World w({{"Pets", {{"/p/cat1.jpg", "black cat", ""}, {"/p/cat2.jpg", "cat", ""}}},
             {"Garden", {{"/old/cat1.jpg", "cat again", ""}}},
             {"Yard", {{"/new/cat1.jpg", "cat in the yard", ""}}}});
    ASSERT_EQ(w.album.resetPaths("/old", "/p"), 1);
    // Garden's picture now reads /p/cat1.jpg like the first one in Pets, so four matching pictures
    // give three copies. Yard's still has its own folder.
    EXPECT_EQ(w.album.findAll(1, "cat"), 3);
    EXPECT_EQ(
        World::picturesOf(w.album.getFoundTab()),
        (Strings{"/p/cat1.jpg|black cat", "/p/cat2.jpg|cat", "/new/cat1.jpg|cat in the yard"}));
    // The found tab would hold the file twice after the next rewrite.
    w.album.removeTab(w.album.getFoundTab());
    // Now Yard's picture becomes /p/cat1.jpg too, and only cat1 and cat2 are left as different
    // paths.
    ASSERT_EQ(w.album.resetPaths("/new", "/p"), 1);
    EXPECT_EQ(w.album.findAll(1, "cat"), 2);
    EXPECT_EQ(World::picturesOf(w.album.getFoundTab()),
              (Strings{"/p/cat1.jpg|black cat", "/p/cat2.jpg|cat"}));
}

// The old Found tab is taken out and a new one made, which always becomes the current tab. The
// current picture changes only if there was none or it went away with the old tab; one on another
// tab stays current, even if it does not match.
TEST(FindAll, ASecondSearchReplacesTheFoundTabAndSetsTheCurrentPicture) {
    struct Case {
        const char* name;
        int currentTab;      // before the second search; 2 is the Found tab
        int currentPicture;  // -1: none
        Strings calls;
        const char* currentAfter;  // file name, on the tab below
        bool onNewFound;
    };
    // In the last case the current picture is rose.jpg, which "cat" does not find. It stays, so
    // the setCurrentItem entry of the other two cases is missing.
    const Case cases[] = {
        {"no current picture",
         0,
         -1,
         {"setTabs(tabs)", "selectTab(Found,0)", "showTab(Found)", "addTab(Found,0)",
          "setCurrentItem(cat1.jpg)"},
         "cat1.jpg",
         true},
        {"the current picture on the replaced Found tab",
         2,
         1,
         {"setTabs(tabs)", "selectTab(Found,0)", "showTab(Found)", "addTab(Found,0)",
          "setCurrentItem(cat1.jpg)"},
         "cat1.jpg",
         true},
        {"the current picture on another tab",
         1,
         3,
         {"setTabs(tabs)", "selectTab(Found,0)", "showTab(Found)", "addTab(Found,0)"},
         "rose.jpg",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w(kCats);
        ASSERT_EQ(w.album.findAll(0, "cat"), 4);
        w.album.setCurrentTab(w.tab(c.currentTab));
        // The first search has already made a picture current, so the case without one must clear
        // it explicitly.
        w.album.setCurrentItem(c.currentPicture >= 0 ? w.picture(c.currentTab, c.currentPicture)
                                                     : nullptr);
        w.view.clearCalls();

        // Still 4, not 8: the copies on the old Found tab have paths already met on Pets and
        // Garden.
        EXPECT_EQ(w.album.findAll(0, "cat"), 4);
        TTab* found = w.album.getFoundTab();
        EXPECT_EQ(w.tabNames(), (Strings{"Pets", "Garden", "Found"}));
        EXPECT_EQ(found, w.tab(2));
        EXPECT_EQ(World::picturesOf(found), kCatsFound);
        EXPECT_EQ(w.contents(), (Strings{"Pets:3", "Garden:4", "Found:4"}));
        EXPECT_EQ(w.view.entries(), c.calls);
        EXPECT_EQ(w.album.getCurrentTab(), found);
        EXPECT_EQ(RecordingNotebook::describe(w.album.getCurrentItem()), c.currentAfter);
        // The file name alone cannot tell a copy from its source, as both are called cat1.jpg; the
        // owner can.
        EXPECT_EQ(w.album.getCurrentItem()->getOwner() == found, c.onNewFound);
        // The view shows the new tab, not the one taken out.
        EXPECT_EQ(w.view.getShownTab(), found);
        EXPECT_EQ(w.view.getSelectedTab(), found);
    }
}

// The category each copy was first met in comes from the search's own
// walk: a picture on two categories names the first, and one met only on
// the Found tab the search replaces names the new tab (the old one is gone).
TEST(FindAll, NamesTheCategoryEachCopyWasFirstMetIn) {
    World w(kCats);
    ASSERT_EQ(w.album.findAll(0, "cat"), 4);
    // Only on the Found tab from now on.
    w.put(w.album.getFoundTab(), {"/z/lone cat.jpg", "", ""});
    std::vector<TTab*> origins = {w.tab(1)};  // cleared by the search
    // Four as before, plus the lone picture, whose only place was the tab being replaced. It must
    // be copied before that tab goes.
    ASSERT_EQ(w.album.findAll(0, "cat", origins), 5);
    TTab* found = w.album.getFoundTab();
    EXPECT_EQ(World::picturesOf(found),
              (Strings{"/p/cat1.jpg|black cat", "/p/tabby.jpg|", "/p/CAT1.jpg|other letter case",
                       "/q/cat1.jpg|other folder", "/z/lone cat.jpg|"}));
    // One origin for each copy, in the same order: cat1 and tabby come from Pets, CAT1 and the one
    // under /q from Garden. The tab put in beforehand is gone.
    EXPECT_EQ(origins, (std::vector<TTab*>{w.tab(0), w.tab(0), w.tab(1), w.tab(1), found}));
    // Nothing found: no tab, no origins.
    EXPECT_EQ(w.album.findAll(0, "zebra", origins), 0);
    EXPECT_TRUE(origins.empty());
}

// A Found tab the user has renamed becomes an ordinary tab: the next search keeps it, searches it
// and adds a new Found tab behind it.
TEST(FindAll, ARenamedFoundTabStaysAndIsSearched) {
    struct Case {
        const char* name;
        bool hostSaysModified;  // the host reports the renamed tab
        const char* renamedTo;
        Strings names;
    };
    const Case cases[] = {
        {"renamed", false, "Kept", {"Pets", "Garden", "Kept", "Found"}},
        {"renamed and reported", true, "Kept", {"Pets", "Garden", "Kept", "Found"}},
        // Renamed and back again after the report: two tabs end up "Found".
        {"renamed back to Found", true, "Found", {"Pets", "Garden", "Found", "Found"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w(kCats);
        ASSERT_EQ(w.album.findAll(0, "cat"), 4);
        TTab* kept = w.album.getFoundTab();
        kept->setName("Kept");
        // The report comes while the name is "Kept". In the last case the name is changed back
        // afterwards, and the tab is still not replaced: the name alone does not make it the
        // search's own tab again.
        if (c.hostSaysModified) w.album.tabModified(kept);
        kept->setName(c.renamedTo);
        w.put(kept, {"/p/kitten.jpg", "cat only here", ""});

        // The renamed tab holds four copies with paths already met and the kitten, which is new: 4
        // + 1 = 5.
        EXPECT_EQ(w.album.findAll(0, "cat"), 5);
        EXPECT_EQ(w.tabNames(), c.names);
        EXPECT_EQ(w.tab(2), kept);
        // The kept tab still has its four copies and the kitten, so the search took nothing from
        // it and added nothing to it.
        EXPECT_EQ(kept->getCan()->count(), 5);
        Strings expected = kCatsFound;
        expected.push_back("/p/kitten.jpg|cat only here");
        EXPECT_EQ(World::picturesOf(w.tab(3)), expected);
        EXPECT_EQ(w.album.getFoundTab(), w.tab(3));
        EXPECT_EQ(w.contents().size(), 4u);
    }
}

// ---- find next ----

const std::vector<TabLine> kThree = {
    {"A", {{"/p/a1.jpg", "cat", "fish"}, {"/p/a2.jpg", "dog", ""}, {"/p/a3.jpg", "cat", ""}}},
    {"B", {{"/p/b1.jpg", "dog", ""}, {"/p/b2.jpg", "cat", ""}}},
    {"C", {{"/p/c1.jpg", "bird", ""}}},
};

// The search begins behind the starting picture, goes on through the later tabs and wraps to the
// album's first picture; the starting picture itself can still be the answer.
TEST(FindNext, TheFirstMatchAfterTheStartingPointWrappingRound) {
    struct Pos {
        int tab;
        int picture;  // -1: none
    };
    struct Case {
        const char* name;
        int startTab;  // -1: null
        Pos startItem;
        const char* text;
        Pos expected;
    };
    // For "fish" from a2 the walk passes a3, b1, b2 and c1 before it wraps to a1. With tab C named
    // but picture a2 given, the answer is a3; a walk from C would have wrapped to a1.
    const Case cases[] = {
        {"no starting tab: the album's first match, the picture ignored",
         -1,
         {1, 1},
         "cat",
         {0, 0}},
        {"a starting tab alone: its first picture is asked", 0, {-1, -1}, "cat", {0, 0}},
        {"a starting tab alone further on", 1, {-1, -1}, "cat", {1, 1}},
        {"after the starting picture", 0, {0, 0}, "cat", {0, 2}},
        {"on to the following tabs", 0, {0, 2}, "cat", {1, 1}},
        {"the picture's own tab counts, not the tab named", 2, {0, 1}, "cat", {0, 2}},
        {"wrapping from the last picture of the last tab", 2, {2, 0}, "cat", {0, 0}},
        {"the only match is the start", 2, {2, 0}, "bird", {2, 0}},
        {"a match before the start on its tab comes last", 0, {0, 1}, "fish", {0, 0}},
        {"a match on an earlier tab", 1, {1, 0}, "dog", {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w(kThree);
        TTab* startTab = c.startTab >= 0 ? w.tab(c.startTab) : nullptr;
        TItem* startItem =
            c.startItem.tab >= 0 ? w.picture(c.startItem.tab, c.startItem.picture) : nullptr;
        Cursors cursors;

        EXPECT_EQ(w.album.findNext(nullptr, nullptr, startItem, startTab, c.text), 1);
        EXPECT_TRUE(cursors.waitedAndRestored());
        TTab* tab = w.tab(c.expected.tab);
        TItem* item = w.picture(c.expected.tab, c.expected.picture);
        EXPECT_EQ(w.album.getCurrentTab(), tab);
        EXPECT_EQ(w.album.getCurrentItem(), item);
        // A match is noted in two places, the album and the tab that holds it.
        EXPECT_EQ(tab->getCurrentItem(), item);
        // Only the album's and the tab's own records change; showing the match is left to the
        // caller.
        EXPECT_EQ(w.view.entries(), Strings{});
        EXPECT_EQ(w.album.isModified(), 0);
    }
}

TEST(FindNext, NoMatchLeavesTheAlbumAndAsksLaterPicturesTwice) {
    World w(kThree);
    w.album.setCurrentTab(w.tab(1));
    w.album.setCurrentItem(w.picture(1, 0));

    // The start is a2, although b1 is the current picture: the search goes by its arguments, not
    // by what is current.
    EXPECT_EQ(w.album.findNext(nullptr, nullptr, w.picture(0, 1), w.tab(0), "zebra"), 0);
    EXPECT_EQ(w.album.getCurrentTab(), w.tab(1));
    EXPECT_EQ(w.album.getCurrentItem(), w.picture(1, 0));
    // The tabs keep their own current picture apart from the album's: setting b1 on the album
    // above left tab B without one, and a failed search sets none.
    for (int t = 0; t < 3; ++t) EXPECT_EQ(w.tab(t)->getCurrentItem(), nullptr);
    // Start after a2: a3, b1, b2, c1 twice; a1 and a2 once.
    const int expected[3][3] = {{1, 1, 2}, {2, 2, 0}, {2, 0, 0}};
    for (int t = 0; t < 3; ++t) {
        // Goes by each tab's real count, so the zeros that fill up the shorter rows of the table
        // are not compared.
        for (int i = 0; i < w.tab(t)->getCan()->count(); ++i) {
            EXPECT_EQ(w.askedOf(t, i), expected[t][i]) << t << "," << i;
        }
    }
    EXPECT_EQ(w.view.entries(), Strings{});
}

TEST(FindNext, StepsThroughEveryMatchOfTheFoundTabToo) {
    World w(kThree);
    // Adds copies of a1, a3 and b2 behind the three tabs, which makes six matches in a full round.
    ASSERT_EQ(w.album.findAll(0, "cat"), 3);
    // From nothing, stepping on and on visits each match once per round.
    Strings visited;
    TTab* tab = nullptr;
    TItem* item = nullptr;
    // Six steps visit the six matches and the seventh shows the wrap back to the first.
    for (int i = 0; i < 7; ++i) {
        // Each answer is the next starting point. The first call has neither tab nor picture, so
        // it starts at the album's beginning.
        ASSERT_EQ(w.album.findNext(nullptr, nullptr, item, tab, "cat"), 1);
        tab = w.album.getCurrentTab();
        item = w.album.getCurrentItem();
        visited.push_back(RecordingNotebook::describe(tab) + "/" +
                          RecordingNotebook::describe(item));
    }
    // The same file turns up twice in a round, once on its own tab and once as a copy, since
    // finding next does not skip paths already met.
    EXPECT_EQ(visited, (Strings{"A/a1.jpg", "A/a3.jpg", "B/b2.jpg", "Found/a1.jpg", "Found/a3.jpg",
                                "Found/b2.jpg", "A/a1.jpg"}));
}

}  // namespace
