// Merging one album into another: matching tabs, leaving out known
// pictures, the meter's two phases, cancelling, dictionary failures, and
// preparing the target of a batch merge.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "album/album.h"
#include "group/group.h"
#include "platform/objects/can.h"
#include "platform/objects/item.h"
#include "platform/objects/strdict.h"
#include "platform/objects/tab.h"
#include "platform/system/fileops.h"
#include "platform/system/winapi.h"
#include "support/album_files.h"
#include "support/album_snapshot.h"
#include "support/recording_notebook.h"
#include "support/temp_dir.h"
#include "support/test_meter.h"

namespace {

// Tabs by name, each with the full paths of its pictures.
using Layout = AlbumLayout;

// Tabs and pictures keep their order and repeats, so comparing two layouts checks sequence and
// duplicates as well as content. Captions and keywords are left out.
Layout layoutOf(TAlbum& album) {
    Layout layout;
    for (const TabSnapshot& tab : snapshotOf(album).tabs) {
        std::vector<std::string> paths;
        for (const PictureSnapshot& picture : tab.pictures) paths.push_back(picture.fileName);
        layout.emplace_back(tab.name, paths);
    }
    return layout;
}

// Most tests build one album with source and one with target, merge the first into the second and
// compare layouts. Both stay backed by real files, because an album reads its texts from its file
// when they are needed; closing the file early is how the failure tests provoke errors.
class AlbumMerge : public ::testing::Test {
protected:
    TempDir dir{"merge"};
    // Shared by all files a test makes, so no two albums get the same path. An open album still
    // depends on its file, and writing a second layout over it would change or block the first.
    int files = 0;

    // An album file holding `layout`, read in merge mode.
    std::unique_ptr<TAlbum> source(const Layout& layout) {
        const std::string path = dir.file("source" + std::to_string(++files) + ".alb");
        EXPECT_TRUE(writeAlbumFile(path, specOf(layout)));
        auto album = std::make_unique<TAlbum>(nullptr, path.c_str());
        EXPECT_EQ(album->read(path.c_str(), 0, 0, 1), kAlbumOk);
        return album;
    }

    // A target prepared for merging: from a file holding `layout`, or an
    // empty album when the layout is empty.
    std::unique_ptr<TAlbum> target(const Layout& layout) {
        const std::string path = dir.file("target" + std::to_string(++files) + ".alb");
        // No file is written for an empty layout, and initMerge then builds an empty album for the
        // missing path. A layout with one tab and no pictures is not empty and does get a file.
        if (!layout.empty()) {
            EXPECT_TRUE(writeAlbumFile(path, specOf(layout)));
        }
        auto album = std::make_unique<TAlbum>(nullptr, path.c_str());
        EXPECT_EQ(album->initMerge(0, 0), kAlbumOk);
        return album;
    }
};

TEST_F(AlbumMerge, IntoAnEmptyAlbumTheTabsArriveInTheOtherAlbumsOrder) {
    const Layout other = {{"Zoo", {"/p/zoo/lion.jpg", "/p/zoo/seal.jpg"}},
                          {"Art", {"/p/art/a.jpg"}},
                          {"Empty", {}},
                          {"Beach", {"/p/sea/wave.jpg"}}};
    // With 1 the merge puts new tabs straight into the group; with 0 they go through addNewTab.
    // The resulting layout has to be the same both ways, and only the modified mark differs.
    for (int insertDirectly : {1, 0}) {
        SCOPED_TRACE(insertDirectly);
        auto from = source(other);
        auto into = target({});
        ASSERT_EQ(into->merge(from.get(), 0, nullptr, insertDirectly), 1);
        EXPECT_EQ(layoutOf(*into), other);
        // Only adding through addNewTab marks the album modified.
        EXPECT_EQ(into->isModified(), insertDirectly ? 0 : 1);

        // The other album is left as it was; the pictures here belong to
        // the tabs that hold them.
        EXPECT_EQ(layoutOf(*from), other);
        CAN* tabs = into->getCurrentTabCan();
        for (int i = 0; i < tabs->count(); ++i) {
            auto* tab = static_cast<TTab*>(tabs->at(i));
            for (int k = 0; k < tab->getCan()->count(); ++k)
                EXPECT_EQ(tab->getCan()->at(k)->getOwner(), tab);
        }
    }
}

TEST_F(AlbumMerge, NamesMatchIgnoringCaseAndKnownPicturesAreLeftOut) {
    auto into = target({{"Holidays", {"/p/a.jpg", "/p/b.jpg"}}, {"Work", {"/w/w.jpg"}}});
    // Two tabs of the other album match Holidays; repeats within them and
    // pictures copied in by the first are not taken twice.
    auto from = source({{"HOLIDAYS", {"/p/b.jpg", "/p/c.jpg", "/p/c.jpg", "/p/d.jpg"}},
                        {"New", {"/n/n.jpg"}},
                        {"holidays", {"/p/a.jpg", "/p/e.jpg", "/p/d.jpg"}},
                        {"new", {"/n/n.jpg", "/n/m.jpg"}}});
    // From HOLIDAYS, b is known, c is taken once and d is taken. From holidays, a is known, e is
    // taken and d was copied a moment ago. The later "new" tab joins the "New" tab added in this
    // same merge, so matching must also see tabs that were not there at the start.
    ASSERT_EQ(into->merge(from.get(), 0, nullptr, 1), 1);
    const Layout expected = {
        {"Holidays", {"/p/a.jpg", "/p/b.jpg", "/p/c.jpg", "/p/d.jpg", "/p/e.jpg"}},
        {"Work", {"/w/w.jpg"}},
        {"New", {"/n/n.jpg", "/n/m.jpg"}}};
    EXPECT_EQ(layoutOf(*into), expected);
}

// A picture the target holds already takes the caption and keywords it
// lacks from the other album's copy; a text of its own is never replaced.
TEST_F(AlbumMerge, AKnownPictureTakesOnlyTheTextsItLacks) {
    struct Case {
        const char* name;
        // Each spec gives path, caption and keywords in that order. The two texts are settled
        // separately, so one can be kept while the other is filled in.
        PictureSpec target, source, expected;
    };
    const Case cases[] = {
        {"both empty here",
         {"/p/a.jpg", "", ""},
         {"/p/a.jpg", "Sea", "blue"},
         {"/p/a.jpg", "Sea", "blue"}},
        {"caption here",
         {"/p/a.jpg", "Mine", ""},
         {"/p/a.jpg", "Sea", "blue"},
         {"/p/a.jpg", "Mine", "blue"}},
        {"keywords here",
         {"/p/a.jpg", "", "red"},
         {"/p/a.jpg", "Sea", "blue"},
         {"/p/a.jpg", "Sea", "red"}},
        {"both here",
         {"/p/a.jpg", "Mine", "red"},
         {"/p/a.jpg", "Sea", "blue"},
         {"/p/a.jpg", "Mine", "red"}},
        {"nothing there", {"/p/a.jpg", "", ""}, {"/p/a.jpg", "", ""}, {"/p/a.jpg", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The albums are built by hand because the fixture's source and target helpers take only
        // paths, while this test needs captions and keywords.
        AlbumSpec into;
        into.tabs = {{"Holidays", {c.target, {"/p/z.jpg", "", ""}}}};
        AlbumSpec from;
        // Matched in other letter case, after a picture the target lacks.
        from.tabs = {{"HOLIDAYS", {{"/p/new.jpg", "New", ""}, c.source}}};
        const std::string intoPath = dir.file("into" + std::to_string(++files) + ".alb");
        const std::string fromPath = dir.file("from" + std::to_string(++files) + ".alb");
        ASSERT_TRUE(writeAlbumFile(intoPath, into));
        ASSERT_TRUE(writeAlbumFile(fromPath, from));
        TAlbum target(nullptr, intoPath.c_str());
        ASSERT_EQ(target.initMerge(0, 0), kAlbumOk);
        TAlbum other(nullptr, fromPath.c_str());
        ASSERT_EQ(other.read(fromPath.c_str(), 0, 0, 1), kAlbumOk);
        ASSERT_EQ(target.merge(&other, 0, nullptr, 1), 1);
        const AlbumSnapshot merged = snapshotOf(target);
        ASSERT_EQ(merged.tabs.size(), 1u);
        // The known picture keeps its place and is completed there, /p/z.jpg has no counterpart
        // and stays as it was, and the new picture goes to the end with its caption.
        const std::vector<PictureSnapshot> expected = {
            {c.expected.path, c.expected.caption, c.expected.keywords},
            {"/p/z.jpg", "", ""},
            {"/p/new.jpg", "New", ""}};
        EXPECT_EQ(merged.tabs[0].pictures, expected);
    }
}

TEST_F(AlbumMerge, AnEmptyMatchedTabReceivesEveryPictureRepeatsIncluded) {
    auto into = target({{"Holidays", {}}});
    auto from = source({{"HOLIDAYS", {"/p/x.jpg", "/p/x.jpg", "/p/y.jpg"}}});
    // Repeats are dropped only when the matched tab already held pictures. This one starts empty,
    // so nothing is compared and /p/x.jpg arrives twice.
    ASSERT_EQ(into->merge(from.get(), 0, nullptr, 1), 1);
    const Layout expected = {{"Holidays", {"/p/x.jpg", "/p/x.jpg", "/p/y.jpg"}}};
    EXPECT_EQ(layoutOf(*into), expected);
}

TEST_F(AlbumMerge, MergeTabComparesOnlyWithATargetThatHeldPictures) {
    struct Case {
        std::vector<std::string> target, source, expected;
    };
    // Whether to compare is settled by the target's state before copying starts. In the first case
    // the second "a" is kept although one "a" has been added by then. In the third, "a" is
    // appended to "b", its repeat is dropped and "b" is known, which gives b, a.
    const std::vector<Case> cases = {
        {{}, {"a", "a", "b"}, {"a", "a", "b"}},
        {{"a"}, {"a", "b", "b", "c"}, {"a", "b", "c"}},
        {{"b"}, {"a", "a", "b"}, {"b", "a"}},
        {{"a", "b"}, {}, {"a", "b"}},
    };
    // The album only lends its dictionary and bag manager to the tabs below, which never join its
    // group. It is declared before them and so outlives them, as their pictures need.
    auto album = target({});
    TStrDict* dict = album->getPStrDict();
    TBagMngr* bags = album->getPBagMngr();
    auto fill = [&](TTab& tab, const std::vector<std::string>& names) {
        for (const std::string& name : names) {
            const std::string path = "/pics/" + name + ".jpg";
            // The tab's container takes the new item over; nothing in the test deletes it. The
            // last argument makes the tab its owner.
            tab.getCan()->append(new TItem(0, path.c_str(), "", "", dict, bags, &tab));
        }
    };
    for (const Case& c : cases) {
        TTab into(0, "Into", dict, bags);
        TTab from(0, "From", dict, bags);
        fill(into, c.target);
        fill(from, c.source);
        // The third argument is the tab that becomes the owner of the copied pictures, as the
        // owner check below confirms.
        ASSERT_EQ(album->mergeTab(into.getCan(), from.getCan(), &into, nullptr), 1);
        std::vector<std::string> names;
        char text[kPathCapacity];
        for (int i = 0; i < into.getCan()->count(); ++i) {
            auto* picture = static_cast<TItem*>(into.getCan()->at(i));
            EXPECT_EQ(picture->getOwner(), &into);
            std::string path = picture->getFileName(text, kPathCapacity);
            // Strips the 6 characters of "/pics/" and the 4 of ".jpg": "/pics/a.jpg" has 11
            // characters, so one character from index 6 remains, "a".
            names.push_back(path.substr(6, path.size() - 10));
        }
        EXPECT_EQ(names, c.expected) << "target of " << c.target.size();
    }
}

TEST_F(AlbumMerge, TabMatchFindsTheFirstTabOfTheNameInAnyCase) {
    auto album = target({{"Beach", {}}, {"Holidays", {}}, {"HOLIDAYS", {}}});
    TTab probe(0, "holiDAYS", album->getPStrDict(), album->getPBagMngr());
    TTab other(0, "Holiday", album->getPStrDict(), album->getPBagMngr());
    // Both index 1 and index 2 match when case is ignored, and the lower index wins. "Holiday" is
    // only the beginning of a tab name, which is not enough to match.
    EXPECT_EQ(album->tabMatch(&probe), album->getCurrentTabCan()->at(1));
    EXPECT_EQ(album->tabMatch(&other), nullptr);
}

TEST_F(AlbumMerge, TheMeterShowsCopyingThenAddingTabs) {
    auto into = target({{"Beach", {"/p/a.jpg"}}});
    auto from = source({{"beach", {"/p/a.jpg", "/p/b.jpg"}}, {"Zoo", {"/z/z.jpg"}}});
    TestMeter meter;
    ASSERT_EQ(into->merge(from.get(), 0, &meter, 1), 1);
    // The first range counts the other album's three pictures, and /p/a.jpg takes a step although
    // it is known already. The second range counts its two tabs. Cancelling is asked about once
    // between the phases and then before each tab, never between pictures, and each finished phase
    // ends with its own complete().
    EXPECT_EQ(meter.log(),
              "setRange(3) setText(Merging pictures) step(1) step(1) step(1) complete() "
              "isCancelled() setRange(2) setText(Adding category tabs) "
              "isCancelled() step(1) isCancelled() step(1) complete()");
    const Layout expected = {{"Beach", {"/p/a.jpg", "/p/b.jpg"}}, {"Zoo", {"/z/z.jpg"}}};
    EXPECT_EQ(layoutOf(*into), expected);
}

TEST_F(AlbumMerge, CancellingRightAfterCopyingAddsNothing) {
    const Layout before = {{"Beach", {"/p/a.jpg"}}};
    auto into = target(before);
    auto from = source({{"Beach", {"/p/b.jpg"}}, {"Zoo", {"/z/z.jpg"}}});
    TestMeter meter;
    // The first question comes after all pictures have been copied but before any tab is touched,
    // so the copies must be dropped, including /p/b.jpg for the existing Beach tab.
    meter.cancelAtCall(1);
    // Cancelling is not a failure: the result is 1, as for a full merge, so a caller cannot tell
    // the two apart by it.
    EXPECT_EQ(into->merge(from.get(), 0, &meter, 1), 1);
    EXPECT_EQ(layoutOf(*into), before);
    EXPECT_EQ(meter.count("complete()"), 1);
    EXPECT_EQ(meter.count("setText(Adding category tabs)"), 0);
}

TEST_F(AlbumMerge, CancellingDuringTheTabsKeepsWhatWasAdded) {
    auto into = target({});
    auto from = source({{"One", {"/1.jpg"}}, {"Two", {"/2.jpg"}}, {"Three", {"/3.jpg"}}});
    TestMeter meter;
    meter.cancelAtCall(3);  // after the copying phase and the first tab
    // The first question follows the copying phase, the second comes before One and the third
    // before Two, where the merge stops. One stays in the target, and neither Two nor Three is
    // added.
    EXPECT_EQ(into->merge(from.get(), 0, &meter, 1), 1);
    const Layout expected = {{"One", {"/1.jpg"}}};
    EXPECT_EQ(layoutOf(*into), expected);
    // The one complete() belongs to the copying phase; the cancelled tab phase does not report
    // completion.
    EXPECT_EQ(meter.count("complete()"), 1);
    // Three steps for the pictures copied and one for the single tab added.
    EXPECT_EQ(meter.count("step(1)"), 3 + 1);
}

TEST_F(AlbumMerge, WithoutAMeterPicturesAreMergedUnderTheWaitCursor) {
    std::vector<HCURSOR> shown;
    setCursorSink([&](HCURSOR cursor) { shown.push_back(cursor); });
    const HCURSOR wait = LoadCursor(0, IDC_WAIT);
    auto into = target({{"Beach", {"/p/a.jpg"}}});
    auto from = source({{"BEACH", {"/p/b.jpg"}}});

    shown.clear();
    // Recorded as shown[0]. It gives the merge a known cursor to put back, and it is why three
    // entries are expected: this arrow, the wait cursor and the arrow restored.
    SetCursor(LoadCursor(0, IDC_ARROW));
    ASSERT_EQ(into->merge(from.get(), 0, nullptr, 1), 1);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[1], wait);
    EXPECT_EQ(shown[2], LoadCursor(0, IDC_ARROW));

    // With a meter the cursor is left alone.
    auto again = source({{"BEACH", {"/p/c.jpg"}}});
    TestMeter meter;
    // Drops what was recorded while the first merge ran, so the emptiness check covers only the
    // merge with a meter.
    shown.clear();
    ASSERT_EQ(into->merge(again.get(), 0, &meter, 1), 1);
    EXPECT_TRUE(shown.empty());
    // The sink holds a reference to `shown`, so it is taken out while the vector still exists.
    setCursorSink({});
    const Layout expected = {{"Beach", {"/p/a.jpg", "/p/b.jpg", "/p/c.jpg"}}};
    EXPECT_EQ(layoutOf(*into), expected);
}

TEST_F(AlbumMerge, AddingThroughAddNewTabShowsTabsQuietly) {
    const std::string path = dir.file("shown.alb");
    ASSERT_TRUE(writeAlbumFile(path, specOf({{"Beach", {"/p/a.jpg"}}})));
    RecordingNotebook notebook;
    TAlbum into(&notebook, path.c_str());
    notebook.setAlbum(&into);
    // initialize is used instead of initMerge because only a fully opened album has a table of
    // contents; after initMerge getTOCCan returns null.
    ASSERT_EQ(into.initialize(1, 0, 0), kAlbumOk);
    ASSERT_NE(into.getTOCCan(), nullptr);
    const int contents = into.getTOCCan()->count();
    // Opening the album calls the notebook too; clearing the log leaves only the calls made by the
    // merge.
    notebook.clearCalls();

    auto from = source({{"Zoo", {"/z/z.jpg"}}, {"BEACH", {"/p/b.jpg"}}});
    ASSERT_EQ(into.merge(from.get(), 0, nullptr, 0), 1);
    // BEACH matches an existing tab and only gains a picture, so the notebook hears of Zoo alone
    // and the contents grow by one entry.
    EXPECT_EQ(notebook.log(), "addTab(Zoo,1)");
    EXPECT_EQ(into.getTOCCan()->count(), contents + 1);
    EXPECT_EQ(into.isModified(), 1);
    const Layout expected = {{"Beach", {"/p/a.jpg", "/p/b.jpg"}}, {"Zoo", {"/z/z.jpg"}}};
    EXPECT_EQ(layoutOf(into), expected);
}

TEST_F(AlbumMerge, AFailedDictionaryStopsTheMerge) {
    // The target's texts stay in its file until needed; with the file
    // closed they cannot be had, and the dictionary fails on the first copy.
    auto into = target({{"Beach", {"/p/a.jpg"}}});
    auto from = source({{"Beach", {"/p/b.jpg"}}, {"Zoo", {"/z/z.jpg"}}});
    into->closeFile();
    TestMeter meter;
    // The failure on the first copy ends the whole merge: Beach keeps its one picture, Zoo is not
    // added and not even the copying phase reports completion. Unlike cancelling, this gives 0.
    EXPECT_EQ(into->merge(from.get(), 0, &meter, 1), 0);
    EXPECT_NE(into->getPStrDict()->hasFailed(), 0);
    ASSERT_EQ(into->getCurrentTabCan()->count(), 1);
    auto* beach = static_cast<TTab*>(into->getCurrentTabCan()->at(0));
    EXPECT_EQ(beach->getCan()->count(), 1);
    EXPECT_EQ(meter.count("complete()"), 0);
    // ...and it stays failed for mergeTab as well.
    TTab empty(0, "Empty", into->getPStrDict(), into->getPBagMngr());
    // The source tab is empty, so there is nothing to copy that could fail; the 0 comes from the
    // state the dictionary was left in.
    EXPECT_EQ(into->mergeTab(beach->getCan(), empty.getCan(), beach, nullptr), 0);
}

TEST_F(AlbumMerge, AnAlbumWhoseTextsCannotBeReadIsNotMerged) {
    const Layout before = {{"Beach", {"/p/a.jpg"}}};
    auto into = target(before);
    auto from = source({{"Beach", {"/p/b.jpg"}}, {"Zoo", {"/z/z.jpg"}}});
    from->closeFile();
    // Here the source's file is closed, so the error arises while its texts are being read. The
    // target's dictionary must stay usable and no tab may be added, not even Zoo without its
    // pictures.
    EXPECT_EQ(into->merge(from.get(), 0, nullptr, 1), 0);
    EXPECT_EQ(into->getPStrDict()->hasFailed(), 0);
    EXPECT_EQ(layoutOf(*into), before);
}

TEST_F(AlbumMerge, InitMergeOnAMissingFileBuildsAnEmptyAlbum) {
    const std::string path = dir.file("missing.alb");
    TAlbum album(nullptr, path.c_str());
    // A missing file is no error for initMerge: the album gets a group with a default name, a
    // dictionary and a bag manager, but no contents and no current tab. Nothing is created on
    // disk.
    EXPECT_EQ(album.initMerge(3, 0), kAlbumOk);
    ASSERT_NE(album.getGroup(), nullptr);
    EXPECT_STREQ(album.getGroup()->getName(), "Arrangements");
    EXPECT_EQ(album.getCurrentTabCan()->count(), 0);
    EXPECT_EQ(album.getTOCCan(), nullptr);
    EXPECT_NE(album.getPStrDict(), nullptr);
    EXPECT_NE(album.getPBagMngr(), nullptr);
    EXPECT_EQ(album.getCurrentTab(), nullptr);
    EXPECT_FALSE(fileExists(path.c_str()));
}

TEST_F(AlbumMerge, InitMergeReadsAnExistingAlbum) {
    const Layout layout = {{"Beach", {"/p/a.jpg"}}, {"Zoo", {}}};
    auto album = target(layout);
    EXPECT_EQ(layoutOf(*album), layout);
    EXPECT_EQ(album->getTOCCan(), nullptr);
    EXPECT_EQ(album->getCurrentTab(), nullptr);
}

TEST_F(AlbumMerge, InitMergeLeavesAnUnreadableFileAlone) {
    // An empty file holds nothing and gives way; anything else that cannot
    // be read is answered with its read code.
    struct Case {
        std::string bytes;
        int code;
    };
    // The 19-byte text ends before a 70-byte header can be read, hence a read failure. The last
    // case is long enough for a whole header, so reading succeeds and its signature is what gets
    // refused.
    const std::vector<Case> cases = {
        {"", kAlbumOk},
        {"not an album at all", kAlbumReadFailed},
        {std::string(70, 'x') + std::string(64, '\0'), kAlbumBadSignature},
    };
    for (const Case& c : cases) {
        const std::string path = dir.writeFile("odd.alb", c.bytes);
        TAlbum album(nullptr, path.c_str());
        EXPECT_EQ(album.initMerge(0, 0), c.code) << c.bytes.size() << " bytes";
        // Comparing the bytes shows that initMerge does not write to the file, even in the empty
        // case, which it accepts.
        EXPECT_EQ(TempDir::readFile(path), c.bytes);
    }
}

TEST_F(AlbumMerge, ResetPathsRewritesTheFoldersOfTheAlbum) {
    auto album = source({{"Beach", {"/old/sea/a.jpg", "/other/b.jpg"}}});
    // The old folder is matched ignoring case and only that leading part is replaced:
    // "/old/sea/a.jpg" becomes "/New/sea/a.jpg", while a path outside the folder is left alone.
    EXPECT_EQ(album->resetPaths("/OLD", "/New"), 1);
    const Layout expected = {{"Beach", {"/New/sea/a.jpg", "/other/b.jpg"}}};
    EXPECT_EQ(layoutOf(*album), expected);
    // This album was never read, so it has no dictionary whose paths could be rewritten, and the
    // old folder is null as well; the answer is 0.
    TAlbum bare(nullptr, nullptr);
    EXPECT_EQ(bare.resetPaths(nullptr, "/x"), 0);
}

}  // namespace
