// Adding and removing categories and pictures: the group, the contents, the
// album's pointers and the notebook view in step, and who owns what.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "album/album.h"
#include "group/group.h"
#include "platform/objects/can.h"
#include "platform/objects/item.h"
#include "platform/objects/tab.h"
#include "platform/objects/tocitem.h"
#include "platform/system/winapi.h"
#include "support/album_snapshot.h"
#include "support/recording_notebook.h"
#include "support/temp_dir.h"

namespace {

// One message box as the sink received it. The texts are copied into strings so that a test can
// compare them after the call has returned.
struct Box {
    HWND owner;
    std::string text;
    std::string caption;
    unsigned style;
};

// Catches every message box the album shows while it lives.
class MessageBoxes {
public:
    // The sink captures this object's address, so the object has to stay in place while it is
    // installed. Each box is answered with IDOK at once, and showsText is what
    // messageBoxShowsText() reports meanwhile.
    explicit MessageBoxes(bool showsText = true) {
        setMessageBoxSink(
            [this](HWND owner, const char* text, const char* caption, unsigned style) {
                shown.push_back({owner, text, caption, style});
                return IDOK;
            },
            showsText);
    }
    ~MessageBoxes() { setMessageBoxSink({}); }
    std::vector<Box> shown;
};

// An empty album as a host builds it, with or without a notebook.
struct World {
    // Without a view the album gets a null notebook and the recorder stays unattached, so its
    // record is empty and the same comparison works in both modes. Clearing at the end hides the
    // calls made during setup.
    explicit World(bool withView = true) : album(withView ? &view : nullptr, nullptr) {
        if (withView) view.setAlbum(&album);
        album.initialize(0, 0, 0);  // no path: the empty album
        view.clearCalls();
    }

    // The tab uses this album's dictionary and bag manager. It belongs to the caller until the
    // album accepts it, which is why tests delete a refused tab, and the same goes for the
    // pictures made below.
    TTab* tab(const std::string& name) {
        return new TTab(0, name.c_str(), album.getPStrDict(), album.getPBagMngr());
    }
    TItem* picture(const std::string& path) {
        return new TItem(0, path.c_str(), "", "", album.getPStrDict(), album.getPBagMngr());
    }
    // A category added and filled as a host does it, then the record and
    // the modified flag cleared.
    TTab* category(const std::string& name, const std::vector<std::string>& paths = {}) {
        TTab* t = tab(name);
        // The tab goes in while it is still empty, so its contents entry is made with count 0.
        // That is why later expectations read "Home:0" even for a category with pictures.
        EXPECT_EQ(album.addNewTab(t, nullptr, 1), 1);
        // addItem works on the current tab, so the new tab is made current while it is filled and
        // the earlier one is put back. In a fresh World that earlier tab is null, so a test that
        // needs a current tab must set it after calling category.
        TTab* before = album.getCurrentTab();
        album.setCurrentTab(t);
        for (const std::string& path : paths)
            EXPECT_EQ(album.addItem(0, picture(path), nullptr), 1);
        album.setCurrentTab(before);
        view.clearCalls();
        album.modified(0);
        return t;
    }
    TItem* pictureOf(TTab* t, int index) { return static_cast<TItem*>(t->getCan()->at(index)); }
    // Finds the entry by its owner and not by position, so it still works when contents and group
    // are in different order. The answer is null when no entry stands for the tab.
    TTOCItem* entryOf(TTab* t) {
        CAN* toc = album.getTOCCan();
        for (int i = 0; i < toc->count(); ++i) {
            auto* entry = static_cast<TTOCItem*>(toc->at(i));
            if (entry->getOwner() == t) return entry;
        }
        return nullptr;
    }

    std::vector<std::string> tabNames() const {
        std::vector<std::string> out;
        CAN* tabs = album.getCurrentTabCan();
        for (int i = 0; i < tabs->count(); ++i)
            out.push_back(RecordingNotebook::describe(tabs->at(i)));
        return out;
    }
    // "title:count" per entry, and whether each entry stands for the tab at
    // its place.
    std::vector<std::string> contents() const {
        std::vector<std::string> out;
        CAN* toc = album.getTOCCan();
        CAN* tabs = album.getCurrentTabCan();
        // The tab is looked up at the entry's own index, so an order changed in just one of the
        // two containers adds the remark and makes a plain comparison with "Home:0" fail.
        for (int i = 0; i < toc->count(); ++i) {
            auto* entry = static_cast<TTOCItem*>(toc->at(i));
            std::string line =
                std::string(entry->title()) + ":" + std::to_string(entry->getCount());
            if (entry->getOwner() != tabs->at(i)) line += " (out of step)";
            out.push_back(line);
        }
        return out;
    }
    std::vector<std::string> picturesOf(TTab* t) const {
        std::vector<std::string> out;
        for (int i = 0; i < t->getCan()->count(); ++i) {
            out.push_back(RecordingNotebook::describe(t->getCan()->at(i)));
        }
        return out;
    }

    // Declared before the album, so the view is built first and destroyed last; the album holds a
    // pointer to it.
    RecordingNotebook view;
    TAlbum album;
};

using Strings = std::vector<std::string>;

// ---- categories ----

TEST(AddNewTab, AppendsTheTabWithItsEntryAndBringsItForwardOnlyWhenNotQuiet) {
    // quiet is the argument passed on to the view. With 0 a showTab call follows addTab and the
    // view shows the new tab; with 1 the tab is added and the view stays where it was.
    struct Case {
        int quiet;
        Strings calls;
        bool shown;
    };
    const Case cases[] = {
        {0, {"addTab(Trip,0)", "showTab(Trip)"}, true},
        {1, {"addTab(Trip,1)"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("quiet " + std::to_string(c.quiet));
        World w;
        w.category("Home", {"/p/h.jpg"});
        // A tab that already holds pictures is counted in its entry.
        TTab* trip = w.tab("Trip");
        // The pictures go straight into the tab's container, bypassing addItem, so the owner has
        // to be set by hand. They are there before the tab joins the album, unlike those of
        // "Home", which explains "Trip:2" beside "Home:0" below.
        for (const char* path : {"/p/a.jpg", "/p/b.jpg"}) {
            TItem* p = w.picture(path);
            p->setOwner(trip);
            trip->getCan()->append(p);
        }
        EXPECT_EQ(w.album.addNewTab(trip, nullptr, c.quiet), 1);
        EXPECT_EQ(w.tabNames(), (Strings{"Home", "Trip"}));
        EXPECT_EQ(w.contents(), (Strings{"Home:0", "Trip:2"}));
        EXPECT_EQ(w.album.isModified(), 1);
        EXPECT_EQ(w.view.entries(), c.calls);
        EXPECT_EQ(w.view.getShownTab() == trip, c.shown);
    }
}

TEST(AddNewTab, NameTakenInOtherLetterCaseIsRefusedWithNothingChanged) {
    World w;
    w.category("Beach", {"/p/sea.jpg"});
    TTab* again = w.tab("bEACH");
    // The comparison ignores letter case but takes the whole name, so "Beaches" is free although
    // it begins with "Beach".
    EXPECT_EQ(w.album.isDupCategory("BEACH"), 1);
    EXPECT_EQ(w.album.isDupCategory("Beaches"), 0);

    // A refusal must leave the group, the contents, the modified flag and the view's record as
    // they were. category cleared the flag and the record beforehand, so anything found there
    // would come from this call.
    EXPECT_EQ(w.album.addNewTab(again, nullptr, 0), 0);
    EXPECT_EQ(w.tabNames(), (Strings{"Beach"}));
    EXPECT_EQ(w.contents(), (Strings{"Beach:0"}));
    EXPECT_EQ(w.album.isModified(), 0);
    EXPECT_EQ(w.view.entries(), Strings{});
    delete again;  // refused: still ours
}

TEST(AddNewTab, WorksWithoutANotebook) {
    // quiet is 0 below, which asks for the tab to be shown; with a null notebook that part falls
    // away, and the group and contents are still filled.
    World w(false);
    TTab* trip = w.tab("Trip");
    EXPECT_EQ(w.album.addNewTab(trip, nullptr, 0), 1);
    EXPECT_EQ(w.tabNames(), (Strings{"Trip"}));
    EXPECT_EQ(w.contents(), (Strings{"Trip:0"}));
    EXPECT_EQ(w.album.isModified(), 1);
}

TEST(AddTab, PlacesTheTabBeforeTheTabOfAThingOrAtTheEnd) {
    struct Case {
        const char* name;
        int before;  // -1: null; else index of the tab, picture when `entry` is false
        bool entry;
        Strings order;
    };
    // The new tab is placed by way of something that belongs to another tab: the picture of B, at
    // index 1, gives A, New, B, C, and the entry of C, at index 2, gives A, B, New, C. Null
    // appends.
    const Case cases[] = {
        {"at the end", -1, false, {"A", "B", "C", "New"}},
        {"before a picture", 1, false, {"A", "New", "B", "C"}},
        {"before a contents entry", 2, true, {"A", "B", "New", "C"}},
        {"before the first tab's entry", 0, true, {"New", "A", "B", "C"}},
    };
    for (bool withView : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (withView ? ", with a view" : ", without a view"));
            World w(withView);
            TTab* tabs[] = {w.category("A", {"/p/a.jpg"}), w.category("B", {"/p/b.jpg"}),
                            w.category("C", {"/p/c.jpg"})};
            TItem* before = nullptr;
            if (c.before >= 0) {
                // A contents entry is handed over as a TItem pointer.
                before = c.entry ? reinterpret_cast<TItem*>(w.entryOf(tabs[c.before]))
                                 : w.pictureOf(tabs[c.before], 0);
            }
            EXPECT_EQ(w.album.addTab(w.tab("New"), before, 1), 1);
            EXPECT_EQ(w.tabNames(), c.order);
            // All counts are 0: "New" is empty, and the other entries were made before their tabs
            // were filled.
            Strings expected;
            for (const std::string& name : c.order) expected.push_back(name + ":0");
            EXPECT_EQ(w.contents(), expected);
            EXPECT_EQ(w.album.isModified(), 1);
            // Here the view hears of the insertion through one addThing, where addNewTab uses
            // addTab. No showTab follows, so the view is not switched to the new tab.
            EXPECT_EQ(w.view.entries(), withView ? Strings{"addThing(New)"} : Strings{});
        }
    }
}

TEST(AddTab, TestsTheNameOnlyWhenAsked) {
    World w;
    w.category("Beach");
    TTab* refused = w.tab("BEACH");
    EXPECT_EQ(w.album.addTab(refused, nullptr, 1), 0);
    EXPECT_EQ(w.tabNames(), (Strings{"Beach"}));
    EXPECT_EQ(w.contents(), (Strings{"Beach:0"}));
    EXPECT_EQ(w.album.isModified(), 0);
    EXPECT_EQ(w.view.entries(), Strings{});
    delete refused;

    // With a last argument of 0 the same name is accepted beside the existing one. Names in a
    // group are therefore not unique by themselves; a caller that needs that must pass 1.
    EXPECT_EQ(w.album.addTab(w.tab("BEACH"), nullptr, 0), 1);
    EXPECT_EQ(w.tabNames(), (Strings{"Beach", "BEACH"}));
    EXPECT_EQ(w.contents(), (Strings{"Beach:0", "BEACH:0"}));
}

// ---- pictures ----

TEST(AddItem, AcceptsAPictureOntoTheCurrentTabThroughTheView) {
    // Both rounds must end with the picture on the tab once and owned by it, whether the view
    // places it or there is no view to do so. A count of three would mean that both the view and
    // the album had put it in.
    for (bool withView : {true, false}) {
        SCOPED_TRACE(withView ? "with a view" : "without a view");
        World w(withView);
        MessageBoxes boxes;
        TTab* beach = w.category("Beach", {"/p/sand.jpg"});
        w.album.setCurrentTab(beach);
        TItem* sea = w.picture("/p/sea.jpg");
        EXPECT_EQ(w.album.addItem(0, sea, nullptr), 1);
        EXPECT_EQ(w.picturesOf(beach), (Strings{"sand.jpg", "sea.jpg"}));
        EXPECT_EQ(sea->getOwner(), beach);
        EXPECT_EQ(w.album.isModified(), 1);
        EXPECT_EQ(w.view.entries(), withView ? Strings{"addThing(sea.jpg)"} : Strings{});
        EXPECT_TRUE(boxes.shown.empty());
    }
}

TEST(AddItem, RefusesOnlyAnEqualFileNameTextOnTheCurrentTab) {
    // This path has 3007 characters. It must be compared in full and also appear in full in the
    // message text checked below.
    const std::string longPath = "/p/" + std::string(3000, 'x') + ".jpg";
    struct Case {
        const char* name;
        Strings onTab;
        std::string added;
        int result;
    };
    const Case cases[] = {
        {"same text", {"/p/a.jpg", "/p/Sea.jpg"}, "/p/Sea.jpg", 0},
        {"other letter case", {"/p/Sea.jpg"}, "/p/sea.jpg", 1},
        {"same file name in another folder", {"/p/Sea.jpg"}, "/q/Sea.jpg", 1},
        {"a long path", {longPath}, longPath, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        MessageBoxes boxes;
        w.category("Other", {c.added});  // the same picture elsewhere does not count
        TTab* beach = w.category("Beach", c.onTab);
        w.album.setCurrentTab(beach);
        TItem* added = w.picture(c.added);
        EXPECT_EQ(w.album.addItem(0, added, nullptr), c.result);
        // category left the flag at 0, so the 1 comes from addItem itself. A refused addNewTab
        // differs: it leaves the flag at 0.
        EXPECT_EQ(w.album.isModified(), 1);  // also when refused
        if (c.result == 0) {
            ASSERT_EQ(boxes.shown.size(), 1u);
            EXPECT_EQ(boxes.shown[0].owner, 0u);
            EXPECT_EQ(boxes.shown[0].text, "#800 - Picture " + c.added +
                                               " already exists in the category. It will not be "
                                               "inserted.");
            EXPECT_EQ(boxes.shown[0].caption, "Tirvanelle");
            EXPECT_EQ(boxes.shown[0].style, 0x1030u);
            // The refusal comes before the view is told, so the record stays empty and the tab
            // keeps its count. The picture was not taken over and must be deleted here.
            EXPECT_EQ(w.view.entries(), Strings{});
            EXPECT_EQ(beach->getCan()->count(), static_cast<int>(c.onTab.size()));
            delete added;  // refused: still ours
        } else {
            EXPECT_TRUE(boxes.shown.empty());
            EXPECT_EQ(beach->getCan()->count(), static_cast<int>(c.onTab.size()) + 1);
            EXPECT_EQ(w.view.count("addThing"), 1);
        }
    }
}

// A folder dropped twice warns once per picture; a sink that does not show
// the text is told of each refusal all the same, without a text made for it.
TEST(AddItem, EachRefusalReachesTheSinkWithTextOnlyWhenItShowsText) {
    for (const bool showsText : {true, false}) {
        SCOPED_TRACE(showsText ? "shows text" : "takes note only");
        World w;
        const Strings paths = {"/p/a.jpg", "/p/b.jpg", "/q/a.jpg"};
        TTab* beach = w.category("Beach", paths);
        w.album.setCurrentTab(beach);
        MessageBoxes boxes(showsText);
        EXPECT_EQ(messageBoxShowsText(), showsText);
        // Two of the paths end in a.jpg but lie in different folders, so both were accepted at
        // first. Now each of the three is refused on its own account, which gives three boxes in
        // the order of the paths.
        for (const std::string& path : paths) {
            TItem* again = w.picture(path);
            EXPECT_EQ(w.album.addItem(0, again, nullptr), 0);
            delete again;  // refused: still ours
        }
        ASSERT_EQ(boxes.shown.size(), paths.size());
        for (std::size_t i = 0; i < paths.size(); ++i) {
            EXPECT_EQ(boxes.shown[i].text,
                      showsText ? "#800 - Picture " + paths[i] +
                                      " already exists in the category. It will not be inserted."
                                : "");
            EXPECT_EQ(boxes.shown[i].caption, "Tirvanelle");
            EXPECT_EQ(boxes.shown[i].style, 0x1030u);
        }
        EXPECT_EQ(beach->getCan()->count(), 3);
    }
    // Back to the default sink, which prints the text.
    setMessageBoxSink({}, false);
    // The false passed along with the empty sink has no effect: the setting counts while a sink is
    // installed, and the default sink shows text.
    EXPECT_TRUE(messageBoxShowsText());
}

// A picture made with another album's dictionary and bag manager: its
// texts and folder join this album, so that the file holds them, and its
// key is never taken for that of a different picture of this album.
TEST(AddItem, APictureOfAnotherAlbumJoinsWithItsTextsAndFolder) {
    TempDir dir("edit-foreign");
    World other;  // outlives the album it lends a picture to
    World w;
    MessageBoxes boxes;
    TTab* beach = w.category("Beach");
    w.album.setCurrentTab(beach);
    auto* far = new TItem(0, "/far/x.jpg", "Far away", "trip", other.album.getPStrDict(),
                          other.album.getPBagMngr());
    // The first texts of either dictionary: both names have the same id.
    TItem* near = w.picture("/near/y.jpg");

    EXPECT_EQ(w.album.addItem(0, far, nullptr), 1);
    EXPECT_EQ(w.album.addItem(0, near, nullptr), 1);
    EXPECT_TRUE(boxes.shown.empty());
    // The picture now points at this album's dictionary and bag manager, no longer at those it was
    // made with, and its key must fit the new dictionary as well.
    EXPECT_EQ(far->getDict(), w.album.getPStrDict());
    EXPECT_EQ(far->getBags(), w.album.getPBagMngr());
    EXPECT_NE(far->getKey(), near->getKey());
    EXPECT_EQ(w.picturesOf(beach), (Strings{"x.jpg", "y.jpg"}));
    // The same path, made in this album from the start, is refused, so a picture that joined from
    // elsewhere takes part in the duplicate test like any other.
    TItem* again = w.picture("/far/x.jpg");
    EXPECT_EQ(w.album.addItem(0, again, nullptr), 0);
    delete again;
    EXPECT_EQ(boxes.shown.size(), 1u);
    // The search also adds a tab with its results to the group. That tab stands between "Beach"
    // and "Lent", which is why the saved file has three tabs and "Lent" is at index 2.
    EXPECT_EQ(w.album.findAll(0, "jpg"), 2);
    // A whole tab of the other album, with its pictures, joins the same way.
    auto* lent = new TTab(0, "Lent", other.album.getPStrDict(), other.album.getPBagMngr());
    auto* z = new TItem(0, "/lent/z.jpg", "Lent one", "", other.album.getPStrDict(),
                        other.album.getPBagMngr(), lent);
    lent->getCan()->append(z);
    ASSERT_EQ(w.album.addNewTab(lent, nullptr, 1), 1);
    EXPECT_EQ(lent->getBags(), w.album.getPBagMngr());
    // Joining may change the key of z, so the tab's lookup by key has to follow; a lookup still on
    // the old key would miss the picture.
    EXPECT_EQ(lent->findKey(z->getKey()), z);

    const std::string path = dir.file("joined.alb");
    // The album is written and read back from the file, which shows that the texts are stored with
    // it and not merely reachable in memory through the other album.
    ASSERT_EQ(w.album.save(0, path.c_str(), 0), kAlbumOk);
    int result = -1;
    const AlbumSnapshot saved = snapshotOfFile(path, &result);
    ASSERT_EQ(result, kAlbumOk);
    ASSERT_EQ(saved.tabs.size(), 3u);
    EXPECT_EQ(saved.tabs[0].name, "Beach");
    const std::vector<PictureSnapshot> beachPictures = {{"/far/x.jpg", "Far away", "trip"},
                                                        {"/near/y.jpg", "", ""}};
    EXPECT_EQ(saved.tabs[0].pictures, beachPictures);
    EXPECT_EQ(saved.tabs[2].name, "Lent");
    const std::vector<PictureSnapshot> lentPictures = {{"/lent/z.jpg", "Lent one", ""}};
    EXPECT_EQ(saved.tabs[2].pictures, lentPictures);
}

TEST(AddItem, WithoutACurrentTabTakesNothingAndCallsNothing) {
    World w;
    MessageBoxes boxes;
    TTab* beach = w.category("Beach", {"/p/sea.jpg"});
    ASSERT_EQ(w.album.getCurrentTab(), nullptr);
    TItem* sea = w.picture("/p/sea.jpg");
    // The answer is 1 although nothing was taken, so 1 alone does not mean that ownership has
    // passed. "Beach" holds the same path, yet no box appears, since there is no current tab to
    // compare with.
    EXPECT_EQ(w.album.addItem(0, sea, nullptr), 1);
    EXPECT_EQ(w.view.entries(), Strings{});
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(beach->getCan()->count(), 1);
    EXPECT_EQ(sea->getOwner(), nullptr);
    delete sea;  // not taken: still ours
}

TEST(AddItem, AContentsEntryInsertsItsTabWithoutANameTest) {
    World w;
    TTab* a = w.category("Beach");
    TTab* b = w.category("Home");
    TTab* other = w.tab("BEACH");
    // This entry lives on the stack and is gone before the album is, so the contents need an entry
    // of their own for the tab. The tab itself does pass to the album.
    TTOCItem entry(0, "BEACH", 0, other, w.album.getPStrDict(), w.album.getPBagMngr());
    // "BEACH" goes in beside "Beach", as with addTab and a last argument of 0. The entry of "Home"
    // given as the place puts it at index 1.
    EXPECT_EQ(w.album.addItem(0, &entry, w.entryOf(b)), 1);
    EXPECT_EQ(w.tabNames(), (Strings{"Beach", "BEACH", "Home"}));
    EXPECT_EQ(w.contents(), (Strings{"Beach:0", "BEACH:0", "Home:0"}));
    EXPECT_EQ(w.view.entries(), Strings{"addThing(BEACH)"});
    EXPECT_EQ(w.album.isModified(), 1);

    // The old way of handing an entry over, and a tab already in the group:
    // still 1, and the group holds it once.
    EXPECT_EQ(w.album.addItem(0, reinterpret_cast<TItem*>(w.entryOf(a)), nullptr), 1);
    EXPECT_EQ(w.tabNames(), (Strings{"Beach", "BEACH", "Home"}));
}

// A contents entry the host made for a new tab: the contents hold one entry
// per tab after inserting the tab with it and after removing the category
// through it, and sorting and reordering then see only live entries.
TEST(AddItem, AHostsContentsEntryLeavesOneEntryPerTab) {
    World w;
    w.category("Home");
    TTab* beach = w.category("Beach");
    TTab* zoo = w.tab("Zoo");
    auto* entry = new TTOCItem(0, "Zoo", 0, zoo, w.album.getPStrDict(), w.album.getPBagMngr());
    EXPECT_EQ(w.album.addItem(0, entry, nullptr), 1);
    EXPECT_EQ(w.tabNames(), (Strings{"Home", "Beach", "Zoo"}));
    EXPECT_EQ(w.contents(), (Strings{"Home:0", "Beach:0", "Zoo:0"}));

    // Named by the host's entry, not the one in the contents: the category
    // goes with the entry that stands for it.
    w.view.setTarget(entry);
    // removeItem answers 1 when a whole category goes and 0 for a picture. This entry is not the
    // one held by the contents, so the category must be found through the tab that the entry
    // stands for.
    EXPECT_EQ(w.album.removeItem(0, entry, 0), 1);
    EXPECT_EQ(w.tabNames(), (Strings{"Home", "Beach"}));
    EXPECT_EQ(w.contents(), (Strings{"Home:0", "Beach:0"}));

    // An entry the host put into the contents itself stands for its tab:
    // no second one, and it moves to where the tab goes.
    TTab* lake = w.tab("Lake");
    auto* own = new TTOCItem(0, "Lake", 0, lake, w.album.getPStrDict(), w.album.getPBagMngr());
    // For a moment the contents hold an entry whose tab is not in the group yet. addItem must
    // recognise it by its tab and move it from the end to index 1, before "Beach".
    w.album.getTOCCan()->append(own);
    EXPECT_EQ(w.album.addItem(0, own, w.entryOf(beach)), 1);
    EXPECT_EQ(w.tabNames(), (Strings{"Home", "Lake", "Beach"}));
    EXPECT_EQ(w.contents(), (Strings{"Home:0", "Lake:0", "Beach:0"}));
    EXPECT_EQ(w.entryOf(lake), own);

    // Sorting turns Home, Lake, Beach into Beach, Home, Lake in both containers. The shuffle below
    // gets the entries at 0 and 1 and gives Home, Beach, Lake. Both steps go through the entries,
    // so one left over from the removed "Zoo" would show up here.
    w.album.alphabetize(0);
    EXPECT_EQ(w.contents(), (Strings{"Beach:0", "Home:0", "Lake:0"}));
    w.album.shuffleObjects(0, static_cast<TTOCItem*>(w.album.getTOCCan()->at(0)),
                           static_cast<TTOCItem*>(w.album.getTOCCan()->at(1)));
    EXPECT_EQ(w.tabNames(), (Strings{"Home", "Beach", "Lake"}));
    EXPECT_EQ(w.entryOf(beach)->getOwner(), beach);
}

TEST(AddItem, ImportingRefusesCopiesAndAcceptsAPictureAgainOnceItIsRemoved) {
    World w;
    MessageBoxes boxes;
    TTab* beach = w.category("Beach");
    w.album.setCurrentTab(beach);
    const int n = 500;
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(w.album.addItem(0, w.picture("/p/" + std::to_string(i) + ".jpg"), nullptr), 1);
    }
    // Ten copies are tried, numbers 0, 50 and so on up to 450, spread over the whole tab, so
    // neither the first nor the later pictures may escape the duplicate test.
    for (int i = 0; i < n; i += 50) {
        TItem* copy = w.picture("/p/" + std::to_string(i) + ".jpg");
        EXPECT_EQ(w.album.addItem(0, copy, nullptr), 0) << i;
        delete copy;
    }
    EXPECT_EQ(static_cast<int>(boxes.shown.size()), n / 50);
    EXPECT_EQ(beach->getCan()->count(), n);

    // Number 7 is not among the copies tried above. Once it is removed its path must be free
    // again, so whatever addItem compares with has to forget removed pictures. The count goes from
    // 500 to 499 and back to 500.
    TItem* seven = w.pictureOf(beach, 7);
    w.view.setTarget(seven);
    EXPECT_EQ(w.album.removeItem(0, seven, 0), 0);
    EXPECT_EQ(w.album.addItem(0, w.picture("/p/7.jpg"), nullptr), 1);
    EXPECT_EQ(beach->getCan()->count(), n);
}

TEST(AddItem, ThePathsAsRewrittenAreThePathsCompared) {
    World w;
    MessageBoxes boxes;
    TTab* beach = w.category("Beach", {"/old/a.jpg"});
    w.album.setCurrentTab(beach);
    // The picture on the tab now reads /new/a.jpg. That path is refused and the old one is free
    // again, so a comparison with paths remembered from before the rewrite would get both answers
    // wrong.
    ASSERT_EQ(w.album.resetPaths("/old", "/new"), 1);
    TItem* moved = w.picture("/new/a.jpg");
    EXPECT_EQ(w.album.addItem(0, moved, nullptr), 0);
    delete moved;
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(w.album.addItem(0, w.picture("/old/a.jpg"), nullptr), 1);
    EXPECT_EQ(beach->getCan()->count(), 2);
}

TEST(RemoveTab, MovesTheCurrentTabOnAndKeepsContentsAndViewInStep) {
    struct Case {
        const char* name;
        int removed;     // index of A, B, C
        int current;     // current tab before
        int currentPic;  // picture of the current tab that is current, -1: none
        Strings calls;
        const char* newCurrent;
        const char* newItem;  // null: none
    };
    // The tab that moves into the freed place becomes current, or the first tab when the last was
    // removed: taking out index 1 gives C, index 2 gives A. This also happens when the removed tab
    // was not current. A current picture on a remaining tab is kept, so a2.jpg stays and no
    // setCurrentItem is sent; otherwise the new tab's first picture becomes current.
    const Case cases[] = {
        {"the last, current tab",
         2,
         2,
         0,
         {"setTabs(tabs)", "setCurrentItem(a1.jpg)", "selectTab(A,0)", "showTab(A)"},
         "A",
         "a1.jpg"},
        {"the current tab in the middle",
         1,
         1,
         0,
         {"setTabs(tabs)", "setCurrentItem(c1.jpg)", "selectTab(C,0)", "showTab(C)"},
         "C",
         "c1.jpg"},
        {"a tab that is not current",
         1,
         0,
         1,
         {"setTabs(tabs)", "selectTab(C,0)", "showTab(C)"},
         "C",
         "a2.jpg"},
        {"the first tab, no current picture",
         0,
         2,
         -1,
         {"setTabs(tabs)", "setCurrentItem(b1.jpg)", "selectTab(B,0)", "showTab(B)"},
         "B",
         "b1.jpg"},
    };
    for (bool withView : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (withView ? ", with a view" : ", without a view"));
            World w(withView);
            TTab* tabs[] = {w.category("A", {"/p/a1.jpg", "/p/a2.jpg"}),
                            w.category("B", {"/p/b1.jpg"}), w.category("C", {"/p/c1.jpg"})};
            w.album.setCurrentTab(tabs[c.current]);
            w.album.setCurrentItem(c.currentPic >= 0 ? w.pictureOf(tabs[c.current], c.currentPic)
                                                     : nullptr);
            // The name is read before the removal, since nothing here keeps the tab alive
            // afterwards.
            const std::string gone = RecordingNotebook::describe(tabs[c.removed]);

            TTab* result = w.album.removeTab(tabs[c.removed]);
            EXPECT_EQ(result, w.album.getCurrentTab());
            EXPECT_EQ(RecordingNotebook::describe(result), c.newCurrent);
            EXPECT_EQ(RecordingNotebook::describe(w.album.getCurrentItem()), c.newItem);
            Strings names{"A", "B", "C"};
            std::erase(names, gone);
            EXPECT_EQ(w.tabNames(), names);
            ASSERT_EQ(w.contents().size(), 2u);
            EXPECT_EQ(w.album.isModified(), 1);
            if (withView) {
                // The order matters: the view gets the remaining tabs first, then the picture if
                // it changed, and after that the tab to select and show, so it is not asked to
                // show a tab before it has the new list.
                EXPECT_EQ(w.view.entries(), c.calls);
                EXPECT_EQ(w.view.getShownTab(), result);
                EXPECT_EQ(w.view.getTabs(), w.album.getCurrentTabCan());
            }
        }
    }
}

TEST(RemoveTab, TheOnlyTabLeavesNothingCurrentAndTellsTheViewSo) {
    World w;
    TTab* only = w.category("Only", {"/p/x.jpg"});
    w.album.setCurrentTab(only);
    w.album.setCurrentItem(w.pictureOf(only, 0));
    EXPECT_EQ(w.album.removeTab(only), nullptr);
    EXPECT_EQ(w.album.getCurrentTab(), nullptr);
    EXPECT_EQ(w.album.getCurrentItem(), nullptr);
    // The view still gets the full sequence, now with null arguments, so it does not hold on to
    // the picture or the tab that went. The container passed is the same group container, by then
    // empty.
    EXPECT_EQ(w.view.entries(), (Strings{"setTabs(tabs)", "setCurrentItem(null)",
                                         "selectTab(null,0)", "showTab(null)"}));
    EXPECT_EQ(w.tabNames(), Strings{});
    EXPECT_EQ(w.contents(), Strings{});
}

TEST(RemoveTab, ANullTabOrOneOfAnotherGroupChangesNothing) {
    World w;
    w.category("A");
    TTab* stranger = w.tab("Stranger");
    // No tab is current here, so the null answers alone prove little; the unchanged group, flag
    // and record are what show that nothing happened. The stranger still belongs to the test.
    EXPECT_EQ(w.album.removeTab(nullptr), nullptr);
    EXPECT_EQ(w.album.removeTab(stranger), nullptr);
    EXPECT_EQ(w.tabNames(), Strings{"A"});
    EXPECT_EQ(w.album.isModified(), 0);
    EXPECT_EQ(w.view.entries(), Strings{});
    delete stranger;
}

TEST(RemoveTab, TheFoundTabIsForgotten) {
    World w;
    w.category("A", {"/p/cat.jpg"});
    ASSERT_EQ(w.album.findAll(0, "cat"), 1);
    TTab* found = w.album.getFoundTab();
    ASSERT_NE(found, nullptr);
    w.album.removeTab(found);
    // The album keeps its own pointer to the result tab, and it must be cleared with the tab, or a
    // later getFoundTab would hand out a tab that no longer exists.
    EXPECT_EQ(w.album.getFoundTab(), nullptr);
    EXPECT_EQ(w.tabNames(), Strings{"A"});
    EXPECT_EQ(w.contents(), Strings{"A:1"});
}

TEST(RemoveItem, APictureLeavesItsTabWithOrWithoutTheViewTakingItOut) {
    struct Case {
        const char* name;
        bool withView;
        bool target;  // the host names the picture to the view
    };
    const Case cases[] = {
        {"the view takes it out", true, true},
        {"the view names nothing", true, false},
        {"no view", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w(c.withView);
        TTab* a = w.category("A", {"/p/a1.jpg", "/p/a2.jpg", "/p/a3.jpg"});
        w.album.setCurrentTab(a);
        // The album's current picture is a3.jpg while a2.jpg is removed, and it is null afterwards
        // all the same. The tab's own current picture is the removed one and is cleared too; the
        // current tab stays.
        w.album.setCurrentItem(w.pictureOf(a, 2));  // another picture is current
        TItem* going = w.pictureOf(a, 1);
        a->setCurrentItem(going);
        if (c.target) w.view.setTarget(going);

        EXPECT_EQ(w.album.removeItem(0, going, 3), 0);
        EXPECT_EQ(w.picturesOf(a), (Strings{"a1.jpg", "a3.jpg"}));
        EXPECT_EQ(w.album.getCurrentItem(), nullptr);
        EXPECT_EQ(a->getCurrentItem(), nullptr);
        EXPECT_EQ(w.album.getCurrentTab(), a);
        EXPECT_EQ(w.album.isModified(), 1);
        // The entry says can(3), so the view is called while the picture is still in the
        // container. The kind is 1 for a picture, with null in place of a container of pictures.
        EXPECT_EQ(w.view.entries(), c.withView ? Strings{"removeThing(can(3),1,null)"} : Strings{});
        EXPECT_EQ(w.contents(), Strings{"A:0"});  // an entry keeps the count it was made with
    }
}

TEST(RemoveItem, AContentsEntryTakesItsWholeCategory) {
    struct Case {
        const char* name;
        bool withView;
        bool target;
        int current;  // current tab, index of A, B, C
        const char* newCurrent;
    };
    const Case cases[] = {
        {"the current category, the view takes the entry out", true, true, 1, "null"},
        {"the current category, the view names nothing", true, false, 1, "null"},
        {"another category", true, true, 0, "A"},
        {"no view", false, false, 1, "null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w(c.withView);
        TTab* tabs[] = {w.category("A", {"/p/a.jpg"}), w.category("B", {"/p/b.jpg"}),
                        w.category("C")};
        w.album.setCurrentTab(tabs[c.current]);
        w.album.setCurrentItem(w.pictureOf(tabs[c.current], 0));
        TTOCItem* entry = w.entryOf(tabs[1]);
        if (c.target) w.view.setTarget(entry);
        // The counter is read before the call because setup may already have raised it; the
        // removal itself must add exactly one invalidation of the group container.
        const int invalidations = w.album.getCurrentTabCan()->invalidations();

        EXPECT_EQ(w.album.removeItem(0, reinterpret_cast<TItem*>(entry), 0), 1);
        EXPECT_EQ(w.tabNames(), (Strings{"A", "C"}));
        EXPECT_EQ(w.contents(), (Strings{"A:0", "C:0"}));
        // removeTab moves on to a neighbouring tab, but removal through an entry does not: if the
        // category was current, both the tab and the picture become null. With A current, both
        // stay as they were.
        EXPECT_EQ(RecordingNotebook::describe(w.album.getCurrentTab()), c.newCurrent);
        EXPECT_EQ(w.album.getCurrentItem() == nullptr, c.current == 1);
        EXPECT_EQ(w.album.getCurrentTabCan()->invalidations(), invalidations + 1);
        EXPECT_EQ(w.album.isModified(), 1);
        // For an entry the kind is 0 and the last argument is the container of the category's
        // pictures; B holds one, hence can(1). It still has that picture when the view is called.
        EXPECT_EQ(w.view.entries(),
                  c.withView ? Strings{"removeThing(contents,0,can(1))"} : Strings{});
    }
}

// A view that shows no containers of the album (the plain NOTEBOOK) places
// nothing: the album puts new entries and pictures in place itself, and
// takes them out again, with the same result as the headless view.
TEST(AddItem, AViewThatPlacesNothingLeavesThePlacingToTheAlbum) {
    NOTEBOOK view;
    TAlbum album(&view, nullptr);
    album.initialize(0, 0, 0);
    // Pictures made here pass to the album when addItem accepts them, so the test deletes none of
    // them.
    auto picture = [&](const char* path) {
        return new TItem(0, path, "", "", album.getPStrDict(), album.getPBagMngr());
    };
    TTab* home = new TTab(0, "Home", album.getPStrDict(), album.getPBagMngr());
    TTab* beach = new TTab(0, "Beach", album.getPStrDict(), album.getPBagMngr());
    ASSERT_EQ(album.addNewTab(home, nullptr, 1), 1);
    ASSERT_EQ(album.addNewTab(beach, nullptr, 1), 1);
    album.setCurrentTab(beach);
    TItem* a = picture("/p/a.jpg");
    ASSERT_EQ(album.addItem(0, a, nullptr), 1);
    ASSERT_EQ(album.addItem(0, picture("/p/b.jpg"), nullptr), 1);
    // Two of each shows that the album puts every new thing in once when the view does not place
    // it.
    EXPECT_EQ(album.getTOCCan()->count(), 2);
    EXPECT_EQ(beach->getCan()->count(), 2);
    EXPECT_EQ(a->getOwner(), beach);
    EXPECT_EQ(beach->getCan()->indexOf(a), 0);

    // The view is given the picture as its current one before that picture is removed, and it must
    // let go of it, although it took no part in taking the picture out of the container.
    view.setCurrentItem(a);
    EXPECT_EQ(album.removeItem(0, a, 0), 0);
    EXPECT_EQ(beach->getCan()->count(), 1);
    EXPECT_EQ(view.getCurrentItem(), nullptr);

    // The entry at index 0 stands for "Home". Removing it must take the tab out of the group as
    // well, which leaves one tab and one entry, both for "Beach".
    WNDTHING* entry = album.getTOCCan()->at(0);
    ASSERT_EQ(entry->getOwner(), home);
    EXPECT_EQ(album.removeItem(0, entry, 0), 1);
    EXPECT_EQ(album.getTOCCan()->count(), 1);
    EXPECT_EQ(album.getTOCCan()->at(0)->getOwner(), beach);
    EXPECT_EQ(album.getCurrentTabCan()->count(), 1);
}

TEST(RemoveItem, TheViewTakesOutWhatIsRemovedWhateverTheHostNamed) {
    {
        SCOPED_TRACE("a picture, another one named");
        World w;
        TTab* a = w.category("A", {"/p/a1.jpg", "/p/a2.jpg", "/p/a3.jpg"});
        TItem* named = w.pictureOf(a, 0);
        TItem* going = w.pictureOf(a, 1);
        // The view points at the leaving picture as both current and selected, while its target
        // names another one. The picture passed to removeItem decides what goes; the view's
        // pointers to it are cleared, and so is the target, although a1.jpg stays on its tab.
        w.view.setCurrentItem(going);
        w.view.selectItem(going);
        w.view.setTarget(named);

        EXPECT_EQ(w.album.removeItem(0, going, 0), 0);
        EXPECT_EQ(w.picturesOf(a), (Strings{"a1.jpg", "a3.jpg"}));
        EXPECT_EQ(named->getOwner(), a);
        EXPECT_EQ(w.view.getCurrentItem(), nullptr);
        EXPECT_EQ(w.view.getSelectedItem(), nullptr);
        EXPECT_EQ(w.view.getTarget(), nullptr);
    }
    {
        SCOPED_TRACE("a contents entry, another category's named");
        World w;
        TTab* tabs[] = {w.category("A", {"/p/a.jpg"}), w.category("B", {"/p/b.jpg"}),
                        w.category("C")};
        // The target is the entry of A, but B is removed. Going by the target would take out the
        // wrong entry and leave one for a tab that no longer exists.
        w.view.setTarget(w.entryOf(tabs[0]));

        EXPECT_EQ(w.album.removeItem(0, reinterpret_cast<TItem*>(w.entryOf(tabs[1])), 0), 1);
        EXPECT_EQ(w.tabNames(), (Strings{"A", "C"}));
        EXPECT_EQ(w.contents(), (Strings{"A:0", "C:0"}));
        // Sorting goes over the entries and their tabs, so a leftover entry for B would come to
        // light here.
        w.album.alphabetize(0);
        EXPECT_EQ(w.contents(), (Strings{"A:0", "C:0"}));
    }
}

TEST(RemoveItem, TheFoundTabsEntryLeavesNoFoundTab) {
    World w;
    w.category("A", {"/p/cat.jpg"});
    ASSERT_EQ(w.album.findAll(0, "cat"), 1);
    TTab* found = w.album.getFoundTab();
    TTOCItem* entry = w.entryOf(found);
    ASSERT_NE(entry, nullptr);
    w.view.setTarget(entry);
    EXPECT_EQ(w.album.removeItem(0, reinterpret_cast<TItem*>(entry), 0), 1);
    EXPECT_EQ(w.album.getFoundTab(), nullptr);
    // The result tab was removed through its entry, so it must be neither the found tab nor the
    // current one, and no picture of it may stay current.
    EXPECT_EQ(w.album.getCurrentTab(), nullptr);
    EXPECT_EQ(w.album.getCurrentItem(), nullptr);
    EXPECT_EQ(w.tabNames(), Strings{"A"});
    // The entry of A was made with count 0 and reads 1 here, the number of pictures the tab holds.
    EXPECT_EQ(w.contents(), Strings{"A:1"});
}

TEST(RemoveItem, APictureNoTabHoldsIsLeftAlone) {
    World w;
    w.category("A", {"/p/a.jpg"});
    // The loose picture has the same path as the one on A, so the removal must go by the object
    // and not by its path. The answer is 0, the same as after a real removal; the unchanged flag
    // and the empty record tell the two apart.
    TItem* loose = w.picture("/p/a.jpg");
    EXPECT_EQ(w.album.removeItem(0, loose, 0), 0);
    EXPECT_EQ(w.album.isModified(), 0);
    EXPECT_EQ(w.view.entries(), Strings{});
    delete loose;
}

TEST(Counting, PicturesOfTheAlbumAndTheNumberOfTheCurrentTabsFirst) {
    World w;
    TTab* tabs[] = {w.category("A", {"/p/1.jpg", "/p/2.jpg"}), w.category("B"),
                    w.category("C", {"/p/3.jpg", "/p/4.jpg", "/p/5.jpg"})};
    EXPECT_EQ(w.album.getNumberImages(), 5);
    struct Case {
        TTab* current;
        int number;
    };
    // The number counts from 1 and adds the pictures on the tabs before the current one: A gives
    // 1, B gives 1 + 2 = 3, and C gives 1 + 2 + 0 = 3, because B is empty. Without a current tab
    // it is 0.
    const Case cases[] = {{nullptr, 0}, {tabs[0], 1}, {tabs[1], 3}, {tabs[2], 3}};
    for (const Case& c : cases) {
        w.album.setCurrentTab(c.current);
        EXPECT_EQ(w.album.getImageNumber(), c.number) << RecordingNotebook::describe(c.current);
    }
    World empty;
    EXPECT_EQ(empty.album.getNumberImages(), 0);
    EXPECT_EQ(empty.album.getImageNumber(), 0);
}

}  // namespace
