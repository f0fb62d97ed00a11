// The headless notebook view: the state it keeps, where it puts new things,
// what it takes out on removal (and what the album does when the view took
// nothing), and its page layout for printing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "album/album.h"
#include "album/album_view.h"
#include "group/group.h"
#include "platform/notebook/notebook.h"
#include "platform/objects/can.h"
#include "platform/objects/item.h"
#include "platform/objects/tab.h"
#include "platform/objects/tocitem.h"
#include "platform/system/winapi.h"
#include "support/album_files.h"
#include "support/recording_notebook.h"
#include "support/recording_printer.h"
#include "support/temp_dir.h"

namespace {

constexpr HWND kWindow = 9;

// A new, empty album shown in a recording notebook.
class NotebookTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Album and view point at each other: the album got the view in its constructor, and the
        // view learns of the album here, before initialize runs.
        notebook.setAlbum(&album);
        album.initialize(kWindow, 0, 0);  // no file yet: an empty album
        ASSERT_NE(album.getGroup(), nullptr);
        ASSERT_NE(album.getTOCCan(), nullptr);
    }

    // Only makes the tab, using the album's own string dictionary and bag manager; placing it in
    // the group is left to the caller.
    TTab* newTab(const char* name) {
        return new TTab(kWindow, name, album.getPStrDict(), album.getPBagMngr());
    }
    TTab* addTab(const char* name) {
        TTab* tab = newTab(name);
        // EXPECT rather than ASSERT, since ASSERT returns without a value and so does not compile
        // in a function that returns one.
        EXPECT_EQ(album.addNewTab(tab, nullptr, 1), 1);
        return tab;
    }
    TItem* newPicture(const char* path) {
        return new TItem(kWindow, path, "", "", album.getPStrDict(), album.getPBagMngr());
    }
    // A picture put straight into `tab`.
    TItem* putPicture(TTab* tab, const char* path) {
        TItem* item = newPicture(path);
        // Owner and container are both set by hand, without going through the view, so this leaves
        // no addThing in the recorded calls.
        item->setOwner(tab);
        tab->getCan()->append(item);
        return item;
    }
    // Finds the contents entry through its owner, which is the tab it stands for; null when the
    // tab has no entry.
    TTOCItem* entryOf(TTab* tab) {
        CAN* toc = album.getTOCCan();
        for (int i = 0; i < toc->count(); ++i) {
            if (toc->at(i)->getOwner() == tab) return static_cast<TTOCItem*>(toc->at(i));
        }
        return nullptr;
    }
    // Joins the titles in contents order, so one string comparison checks both which entries exist
    // and where they stand.
    std::string titles() {
        std::string out;
        CAN* toc = album.getTOCCan();
        for (int i = 0; i < toc->count(); ++i) {
            if (!out.empty()) out += ",";
            out += static_cast<TTOCItem*>(toc->at(i))->title();
        }
        return out;
    }

    // Members are destroyed in reverse order: the album goes first, while the notebook it points
    // at and the directory of its file still exist.
    TempDir dir{"notebook"};
    RecordingNotebook notebook;
    TAlbum album{&notebook, dir.file("new.alb").c_str()};
};

TEST_F(NotebookTest, KeepsWhatItWasToldAndResetForgetsIt) {
    TTab* a = addTab("A");
    TItem* picture = putPicture(a, "/p/a.jpg");
    notebook.setTabs(album.getGroup()->getCan());
    notebook.showTab(a);
    notebook.selectTab(a, 0);
    notebook.setCurrentItem(picture);
    notebook.selectItem(picture);
    notebook.setTarget(picture);
    notebook.setPageCapacity(5);
    EXPECT_EQ(notebook.getTabs(), album.getGroup()->getCan());
    EXPECT_EQ(notebook.getShownTab(), a);
    EXPECT_EQ(notebook.getSelectedTab(), a);
    EXPECT_EQ(notebook.getCurrentItem(), picture);
    EXPECT_EQ(notebook.getSelectedItem(), picture);
    EXPECT_EQ(notebook.getTabCount(), 1);

    // Reset drops the view's pointers only; the tab and the picture still belong to the album.
    notebook.reset();
    EXPECT_EQ(notebook.getTabs(), nullptr);
    EXPECT_EQ(notebook.getShownTab(), nullptr);
    EXPECT_EQ(notebook.getSelectedTab(), nullptr);
    EXPECT_EQ(notebook.getCurrentItem(), nullptr);
    EXPECT_EQ(notebook.getSelectedItem(), nullptr);
    EXPECT_EQ(notebook.getTarget(), nullptr);
    EXPECT_EQ(notebook.getTabCount(), 0);
    // The album shown and the page layout stay.
    EXPECT_EQ(notebook.getAlbum(), &album);
    EXPECT_EQ(notebook.pageCapacity(nullptr, 300, 300, nullptr), 5);
}

TEST_F(NotebookTest, RecordsCallsReadably) {
    // Drops whatever was recorded during SetUp, so the log below starts with this test's own
    // calls.
    notebook.clearCalls();
    TTab* holidays = newTab("Holidays");
    album.addNewTab(holidays, nullptr, 0);
    notebook.showTab(nullptr);
    notebook.selectTab(holidays, 0);
    album.setCurrentTab(holidays);
    album.addItem(kWindow, newPicture("/p/beach.jpg"), nullptr);
    // The first showTab(Holidays) comes from the album, which shows a tab it has just added. The
    // picture is named by its file name without the directory.
    EXPECT_EQ(notebook.log(),
              "addTab(Holidays,0) showTab(Holidays) showTab(null) selectTab(Holidays,0) "
              "addThing(beach.jpg)");
    // Counting by bare name takes in both showTab(Holidays) and showTab(null).
    EXPECT_EQ(notebook.count("showTab"), 2);
    EXPECT_EQ(notebook.calls()[0].ptrs[0], holidays);
    EXPECT_EQ(notebook.calls()[0].ints[0], 0);
}

TEST_F(NotebookTest, ContentsEntryGoesWhereItsTabStands) {
    TTab* a = addTab("A");
    TTab* b = addTab("B");
    addTab("C");
    ASSERT_EQ(titles(), "A,B,C");

    TTab* d = newTab("D");
    // The tab is put before B in the group first, because the view takes the entry's place from
    // where the tab stands there: D lands between A and B although its entry is added last.
    ASSERT_EQ(album.getGroup()->insert(d, b, 0, nullptr), 1);
    auto* entry = new TTOCItem(kWindow, "D", 0, d, album.getPStrDict(), album.getPBagMngr());
    notebook.addThing(entry);
    EXPECT_EQ(titles(), "A,D,B,C");
    notebook.addThing(entry);  // already there: not twice
    EXPECT_EQ(titles(), "A,D,B,C");

    // A tab at the end, and a tab before the first one.
    TTab* e = newTab("E");
    // A null neighbour puts the tab at the end of the group.
    album.getGroup()->insert(e, nullptr, 0, nullptr);
    notebook.addThing(new TTOCItem(kWindow, "E", 0, e, album.getPStrDict(), album.getPBagMngr()));
    TTab* f = newTab("F");
    album.getGroup()->insert(f, a, 0, nullptr);
    notebook.addThing(new TTOCItem(kWindow, "F", 0, f, album.getPStrDict(), album.getPBagMngr()));
    EXPECT_EQ(titles(), "F,A,D,B,C,E");

    // Through the album: a category placed before the tab of a picture.
    TTab* g = newTab("G");
    // The picture lies on B, so G goes before B: F,A,D,B,C,E becomes F,A,D,G,B,C,E.
    EXPECT_EQ(album.addTab(g, putPicture(b, "/p/b.jpg"), 0), 1);
    EXPECT_EQ(titles(), "F,A,D,G,B,C,E");
    // Adding the category reaches the view as addThing for the new contents entry, and that is the
    // last call made.
    EXPECT_EQ(notebook.calls().back().text, "addThing(G)");
}

TEST_F(NotebookTest, PictureGoesAtTheEndOfTheCurrentTabAndIsOwnedByIt) {
    TTab* a = addTab("A");
    TTab* b = addTab("B");
    // B already holds a picture, so finding the new one at index 1 proves it was appended and not
    // put in front.
    putPicture(b, "/p/1.jpg");
    album.setCurrentTab(b);
    TItem* picture = newPicture("/p/2.jpg");
    notebook.addThing(picture);
    ASSERT_EQ(b->getCan()->count(), 2);
    EXPECT_EQ(b->getCan()->at(1), picture);
    // addThing sets the owner itself; the test made the picture without one.
    EXPECT_EQ(picture->getOwner(), b);
    EXPECT_EQ(a->getCan()->count(), 0);
}

TEST_F(NotebookTest, WithoutAPlaceForItNothingIsAdded) {
    TTab* a = addTab("A");
    TItem* picture = newPicture("/p/1.jpg");
    // Tabs exist, but none is current, so the picture has no place to go and keeps its null owner.
    notebook.addThing(picture);  // no current tab
    EXPECT_EQ(a->getCan()->count(), 0);
    EXPECT_EQ(picture->getOwner(), nullptr);

    TAlbumView lone;  // no album at all
    // The album has a current tab from here on, so the only thing that stops the next calls is
    // that the lone view was given no album.
    album.setCurrentTab(a);
    lone.addThing(picture);
    auto* entry = new TTOCItem(kWindow, "A", 0, a, album.getPStrDict(), album.getPBagMngr());
    lone.addThing(entry);
    lone.addThing(nullptr);
    EXPECT_EQ(a->getCan()->count(), 0);
    EXPECT_EQ(titles(), "A");
    // Neither the picture nor the entry went into a container, so no one else will destroy them.
    delete picture;
    delete entry;
}

TEST_F(NotebookTest, RemovingANamedPictureTakesItOutAndOutOfView) {
    TTab* a = addTab("A");
    TItem* one = putPicture(a, "/p/1.jpg");
    TItem* two = putPicture(a, "/p/2.jpg");
    notebook.setCurrentItem(one);
    notebook.selectItem(two);
    notebook.setTarget(one);
    // The call names only the container; which picture goes is read from the target set just
    // before.
    notebook.removeThing(a->getCan(), 1, nullptr);
    EXPECT_EQ(a->getCan()->count(), 1);
    EXPECT_EQ(a->getCan()->indexOf(one), -1);
    EXPECT_EQ(notebook.getCurrentItem(), nullptr);
    // Only pointers to the picture taken out are cleared; a selection on another picture is kept.
    EXPECT_EQ(notebook.getSelectedItem(), two);
    EXPECT_EQ(notebook.getTarget(), nullptr);
    // The view takes the picture out of the container without destroying it, so the caller has to.
    delete one;
}

TEST_F(NotebookTest, WithoutATargetInTheContainerNothingIsTakenOut) {
    TTab* a = addTab("A");
    TTab* b = addTab("B");
    TItem* one = putPicture(a, "/p/1.jpg");
    TItem* other = putPicture(b, "/p/2.jpg");
    struct Case {
        const char* what;
        WNDTHING* target;
    } cases[] = {{"no target", nullptr}, {"target elsewhere", other}};
    for (const Case& c : cases) {
        // Set anew on each turn, since the removal in the turn before cleared both pointers.
        notebook.setCurrentItem(one);
        notebook.selectItem(one);
        notebook.setTarget(c.target);
        notebook.removeThing(a->getCan(), 1, nullptr);
        // A target in another container counts as no target: neither tab loses a picture.
        EXPECT_EQ(a->getCan()->count(), 1) << c.what;
        EXPECT_EQ(b->getCan()->count(), 1) << c.what;
        // The picture going is unknown: neither may be left pointing at it.
        EXPECT_EQ(notebook.getCurrentItem(), nullptr) << c.what;
        EXPECT_EQ(notebook.getSelectedItem(), nullptr) << c.what;
        EXPECT_EQ(notebook.getTarget(), nullptr) << c.what;
    }
}

TEST_F(NotebookTest, RemovingAContentsEntryTakesItsCategoryOutOfView) {
    TTab* a = addTab("A");
    TTab* b = addTab("B");
    TItem* inA = putPicture(a, "/p/a.jpg");
    TItem* inB = putPicture(b, "/p/b.jpg");
    struct Case {
        const char* what;
        bool named;
    } cases[] = {{"named", true}, {"not named", false}};
    // The third argument, B's container, tells the view which category is going even when no entry
    // is named. So B and its picture leave the view in both cases, while A and its picture stay
    // selected.
    for (const Case& c : cases) {
        notebook.showTab(b);
        notebook.selectTab(a, 0);
        notebook.setCurrentItem(inB);
        notebook.selectItem(inA);
        TTOCItem* entry = entryOf(b);
        ASSERT_NE(entry, nullptr);
        if (c.named) notebook.setTarget(entry);
        notebook.removeThing(album.getTOCCan(), 0, b->getCan());
        // Without a target the entry stays in the contents, although the view has already let go
        // of its category.
        EXPECT_EQ(titles(), c.named ? "A" : "A,B") << c.what;
        EXPECT_EQ(notebook.getShownTab(), nullptr) << c.what;
        EXPECT_EQ(notebook.getSelectedTab(), a) << c.what;
        EXPECT_EQ(notebook.getCurrentItem(), nullptr) << c.what;
        EXPECT_EQ(notebook.getSelectedItem(), inA) << c.what;
        if (c.named) {
            // B was the last entry, so appending restores the order A,B that the second case
            // starts from.
            album.getTOCCan()->append(entry);  // back for the next case
        }
    }
}

// Whatever the host names, the album never leaves a destroyed thing in a
// container (the sanitizers see any use of one).
TEST_F(NotebookTest, AlbumRemovalsLeaveNothingDestroyedBehind) {
    // The first round empties the album again, B through its contents entry and A through
    // removeTab, so both rounds start alike.
    for (bool named : {true, false}) {
        TTab* a = addTab("A");
        TTab* b = addTab("B");
        TItem* picture = putPicture(a, "/p/1.jpg");
        putPicture(b, "/p/2.jpg");
        album.setCurrentTab(a);
        notebook.setCurrentItem(picture);
        notebook.clearCalls();

        if (named) notebook.setTarget(picture);
        EXPECT_EQ(album.removeItem(kWindow, picture, 0), 0);
        // The container must be empty in the second round too, where no target was set and the
        // view takes nothing out: the album then has to do it itself.
        EXPECT_EQ(a->getCan()->count(), 0);
        EXPECT_EQ(notebook.getCurrentItem(), nullptr);
        // Inside can(1) is the number of things in the container at the time of the call, so the
        // view was told while the picture was still there. The log is the same whether or not a
        // target was set.
        EXPECT_EQ(notebook.log(), "removeThing(can(1),1,null)");

        TTOCItem* entry = entryOf(b);
        notebook.showTab(b);
        notebook.clearCalls();
        if (named) notebook.setTarget(entry);
        // Removing a contents entry removes the whole category: its tab leaves the group as well,
        // and only A remains.
        EXPECT_EQ(album.removeItem(kWindow, entry, 0), 1);
        // The contents list is logged by name, and can(1) is B's container, still holding its one
        // picture.
        EXPECT_EQ(notebook.log(), "removeThing(contents,0,can(1))");
        EXPECT_EQ(titles(), "A");
        EXPECT_EQ(album.getGroup()->getCan()->count(), 1);
        EXPECT_EQ(notebook.getShownTab(), nullptr);

        album.removeTab(a);
        EXPECT_EQ(titles(), "");
        EXPECT_EQ(notebook.getShownTab(), nullptr);
    }
}

// An album read back with its current picture on a tab: removing a tab
// leaves nothing in view that belonged to it, and keeps what lies on the
// tabs that stay.
TEST(NotebookRemoveTab, NothingOfTheRemovedTabStaysInView) {
    struct Case {
        const char* removed;
        bool pictureStays;  // the selected picture lies on a tab that stays
    };
    const Case cases[] = {{"Trip", false}, {"Home", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.removed);
        TempDir dir("notebook-remove");
        AlbumSpec spec;
        spec.tabs = {{"Beach", {{"/p/sea.jpg", "", ""}}},
                     {"Trip", {{"/p/a.jpg", "", ""}, {"/p/b.jpg", "", ""}}},
                     {"Home", {{"/p/h.jpg", "", ""}}}};
        spec.tabs[1].selected = true;
        // Picture indexes start at 0, so this is /p/b.jpg, the second picture of Trip.
        spec.tabs[1].currentPicture = 1;
        const std::string path = dir.file("a.alb");
        ASSERT_TRUE(writeAlbumFile(path, spec));

        RecordingNotebook view;
        TAlbum album(&view, path.c_str());
        view.setAlbum(&album);
        ASSERT_EQ(album.initialize(kWindow, 0, 0), kAlbumOk);
        CAN* tabs = album.getCurrentTabCan();
        auto* trip = static_cast<TTab*>(tabs->at(1));
        auto* selected = static_cast<TItem*>(trip->getCan()->at(1));
        ASSERT_EQ(view.getSelectedItem(), selected);
        TTab* removed = c.pictureStays ? static_cast<TTab*>(tabs->at(2)) : trip;
        // Everything of the tab that goes, as pointers only.
        std::vector<const void*> gone = {removed};
        for (int i = 0; i < removed->getCan()->count(); ++i)
            gone.push_back(removed->getCan()->at(i));
        // Contents entries of the removed tab go with it. They are gathered now, because their
        // owner cannot be asked for once they are destroyed.
        for (int i = 0; i < album.getTOCCan()->count(); ++i)
            if (album.getTOCCan()->at(i)->getOwner() == removed)
                gone.push_back(album.getTOCCan()->at(i));
        // Both pointers are aimed at the tab that goes, so the "Home" case too has something to
        // let go of, even though its selected picture lies on Trip.
        view.setCurrentItem(static_cast<TItem*>(removed->getCan()->at(0)));
        view.setTarget(removed->getCan()->at(0));

        album.removeTab(removed);
        const std::pair<const char*, const void*> shown[] = {
            {"shown tab", view.getShownTab()},
            {"selected tab", view.getSelectedTab()},
            {"current picture", view.getCurrentItem()},
            {"selected picture", view.getSelectedItem()},
            {"target", view.getTarget()}};
        // Addresses are only compared, not followed, so a pointer to a destroyed thing fails the
        // check without being used. Null passes, as it is not in the list.
        for (const auto& [what, thing] : shown)
            EXPECT_TRUE(std::find(gone.begin(), gone.end(), thing) == gone.end())
                << "the " << what << " was destroyed";
        EXPECT_EQ(view.getTabs(), tabs);
        EXPECT_EQ(view.getShownTab(), album.getCurrentTab());
        // Removing Home must leave the selection on /p/b.jpg; removing Trip takes that picture
        // away, so the selection becomes null.
        EXPECT_EQ(view.getSelectedItem(), c.pictureStays ? selected : nullptr);
    }
}

// An album read back with its current picture on the Found tab: a new
// search replaces that tab, and the view lets go of its pictures first.
TEST(NotebookFindAll, NothingOfTheReplacedFoundTabStaysInView) {
    TempDir dir("notebook-found");
    AlbumSpec spec;
    spec.tabs = {{"Pets", {{"/p/cat.jpg", "cat", ""}, {"/p/dog.jpg", "dog", ""}}},
                 {"Found", {{"/p/cat.jpg", "cat", ""}}}};
    spec.tabs[1].selected = true;
    spec.tabs[1].currentPicture = 0;
    const std::string path = dir.file("a.alb");
    ASSERT_TRUE(writeAlbumFile(path, spec));

    RecordingNotebook view;
    TAlbum album(&view, path.c_str());
    view.setAlbum(&album);
    ASSERT_EQ(album.initialize(kWindow, 0, 0), kAlbumOk);
    // The album read from the file takes the tab titled Found as its search result tab, so there
    // is an old one to replace.
    TTab* old = album.getFoundTab();
    ASSERT_NE(old, nullptr);
    // Kept as a bare address, to be compared after the search but not followed.
    const void* oldPicture = old->getCan()->at(0);
    ASSERT_EQ(view.getSelectedItem(), oldPicture);

    // The word searched for fits the second Pets picture and not the cat on the old Found tab, so
    // the new tab has different contents.
    ASSERT_EQ(album.findAll(kWindow, "dog"), 1);
    EXPECT_NE(album.getFoundTab(), old);
    EXPECT_NE(static_cast<const void*>(view.getSelectedItem()), oldPicture);
    EXPECT_NE(static_cast<const void*>(view.getCurrentItem()), oldPicture);
    EXPECT_EQ(view.getShownTab(), album.getFoundTab());
}

TEST(NotebookPrint, PageCapacityIsAtLeastOne) {
    TAlbumView notebook;
    FixedDeviceContext dc;
    // Asked before any capacity is set, so the default is the answer.
    EXPECT_EQ(notebook.pageCapacity(nullptr, 300, 300, &dc), NOTEBOOK::kDefaultPageCapacity);
    struct Case {
        // Zero and negative capacities are answered as 1, so a page always takes at least one
        // picture.
        int given, answered;
    } cases[] = {{30, 30}, {1, 1}, {0, 1}, {-7, 1}};
    for (const Case& c : cases) {
        notebook.setPageCapacity(c.given);
        EXPECT_EQ(notebook.pageCapacity(nullptr, 300, 300, &dc), c.answered) << c.given;
    }
}

TEST(NotebookPrint, PagePrintsHeadingAndFootLine) {
    TAlbumView notebook;
    RecordingPrinter printer;
    printer.startPage();
    notebook.printPage(&printer, 25, 0, 25, "Holidays Images", "Printed by Tirvanelle on 7/3/93");
    printer.endPage();
    EXPECT_EQ(printer.log("|"),
              "startPage()|printLine(Holidays Images)|printFooter(Printed by Tirvanelle on "
              "7/3/93)|endPage()");
    ASSERT_EQ(printer.pages().size(), 1u);
    // The foot line is kept among the page's lines, so heading and foot make two.
    EXPECT_EQ(printer.pages()[0].lines.size(), 2u);
    notebook.printPage(nullptr, 1, 0, 1, "x", "y");  // no printer: nothing to do
}

TEST(RecordingPrinterDouble, AnswersFixedResolutionAndEndsAPageOnce) {
    RecordingPrinter printer(300, 600);
    HDC dc = printer.getDC();
    // The constructor takes the horizontal resolution first and the vertical second; different
    // values show up a swap.
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 300);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 600);
    printer.startPage();
    printer.printLine("one");
    printer.endPage();
    // The second call is recorded, making two endPage calls, but no page is open any more, so only
    // one page counts as ended.
    printer.endPage();
    EXPECT_EQ(printer.count("endPage"), 2);
    EXPECT_EQ(printer.pagesEnded(), 1);
    EXPECT_FALSE(printer.pageOpen());
    // A line printed with no page open belongs to no page and is kept apart as a stray.
    printer.printLine("stray");
    EXPECT_EQ(printer.strayLines().size(), 1u);
    // setMode answers the mode it replaces: 0 at first, then the 1 that was just set.
    EXPECT_EQ(printer.setMode(1), 0);
    EXPECT_EQ(printer.setMode(0), 1);
    EXPECT_EQ(printer.putControl(0x8002), &printer);
    EXPECT_EQ(printer.calls().back(), "putControl(0x8002)");

    int seen = 0;
    // Set only now, so earlier calls are not counted. Of those that follow, getDC and putControl
    // are reported, while the two setNull switches are not, which makes 2.
    printer.onCall = [&](const std::string&) { ++seen; };
    printer.setNullDC(true);
    printer.setNullControl(true);
    // Calls that answer null are still reported to onCall.
    EXPECT_EQ(printer.getDC(), nullptr);
    EXPECT_EQ(printer.putControl(0x8002), nullptr);
    EXPECT_EQ(seen, 2);
}

}  // namespace
