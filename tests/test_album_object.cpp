// The album object: what construction gives, what destruction takes with it
// (with and without done), and the small members over its state.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "album/album.h"
#include "group/group.h"
#include "platform/notebook/notebook.h"
#include "platform/objects/bagmngr.h"
#include "platform/objects/can.h"
#include "platform/objects/item.h"
#include "platform/objects/strdict.h"
#include "platform/objects/tab.h"
#include "platform/objects/tocitem.h"
#include "platform/system/istream.h"
#include "support/album_files.h"
#include "support/temp_dir.h"

namespace {

// Handed to every initialize call in these tests as the first argument; no test here reads it
// back.
constexpr HWND kOwner = 9;

// The path and caption both follow from the name, so a test can foretell them: picture("a") has
// the path /pictures/a.jpg and the caption "caption of a", which the last test reads back.
PictureSpec picture(const std::string& name) {
    return {"/pictures/" + name + ".jpg", "caption of " + name, ""};
}

// The tests rely on the order and the sizes: tab 0 is Trip with two pictures, tab 1 is Found with
// one. Picture a stands in both, and all the paths lie under /pictures, so one folder is counted
// later.
AlbumSpec twoTabs() {
    AlbumSpec spec;
    spec.tabs = {{"Trip", {picture("a"), picture("b")}, true, 0}, {"Found", {picture("a")}}};
    return spec;
}

// Probes the file with a second stream of its own. The open fails while an album holds the file,
// so false means "held" and true means "let go".
bool othersMayWrite(const std::string& path) {
    IStream other;
    other.open(path.c_str(), kOpenReadWrite);
    return other.fail() == 0;
}

class AlbumObject : public ::testing::Test {
protected:
    void SetUp() override {
        setSettingsDirectory(dir.subdir("settings"));
        path = dir.file("album.alb");
        ASSERT_TRUE(writeAlbumFile(path, twoTabs()));
    }
    TempDir dir{"object"};
    std::string path;
    NOTEBOOK notebook;
};

TEST_F(AlbumObject, ConstructionGivesAClosedAlbumWithANewHeader) {
    // The path names a file that exists, yet construction does not open it: the stream is there
    // but closed, and the group, contents and managers stay null until the album is initialized.
    TAlbum album(&notebook, path.c_str());
    EXPECT_EQ(album.getPath(), path);
    EXPECT_EQ(album.getNotebook(), &notebook);
    EXPECT_EQ(album.getGroup(), nullptr);
    EXPECT_EQ(album.getTOCCan(), nullptr);
    EXPECT_EQ(album.getPStrDict(), nullptr);
    EXPECT_EQ(album.getPBagMngr(), nullptr);
    EXPECT_EQ(album.getCurrentTab(), nullptr);
    EXPECT_EQ(album.getCurrentItem(), nullptr);
    EXPECT_EQ(album.getCurrentItemCan(), nullptr);
    EXPECT_EQ(album.getCurrentTabCan(), nullptr);
    EXPECT_EQ(album.getFoundTab(), nullptr);
    EXPECT_EQ(album.isModified(), 0);
    EXPECT_EQ(album.isWritable(), 1);
    EXPECT_EQ(album.isOnAlternateDrive(), 0);
    ASSERT_NE(album.getStream(), nullptr);
    EXPECT_FALSE(album.getStream()->isOpen());
    const TAlbumHeader fresh = newAlbumHeader();
    // The comparison takes in every byte of the header, any padding too, so newAlbumHeader must
    // give the same bytes on each call.
    EXPECT_EQ(std::memcmp(&album.getHeader(), &fresh, sizeof fresh), 0);

    // A null path reads back as an empty string, not as null.
    TAlbum unnamed(nullptr, nullptr);
    EXPECT_STREQ(unnamed.getPath(), "");
    EXPECT_EQ(unnamed.getNotebook(), nullptr);
}

TEST_F(AlbumObject, LongestPathIsKeptWholeOneMoreIsRefused) {
    // The capacity counts the closing zero, so kPathCapacity - 1 characters are the most that fit.
    // One more leaves the path empty instead of cutting it short, which could name another file.
    const std::string longest(kPathCapacity - 1, 'p');
    TAlbum kept(nullptr, longest.c_str());
    EXPECT_EQ(kept.getPath(), longest);
    TAlbum refused(nullptr, (longest + "p").c_str());
    EXPECT_STREQ(refused.getPath(), "");
}

TEST_F(AlbumObject, SettersAndModifiedStoreWhatTheyAreGiven) {
    TAlbum album(nullptr, nullptr);
    album.modified(2);
    EXPECT_EQ(album.isModified(), 2);
    album.modified(-7);
    EXPECT_EQ(album.isModified(), -7);
    // Not tested, not told to anyone: any pointer is kept as given.
    auto* fakeTab = reinterpret_cast<TTab*>(0x10);
    auto* fakeItem = reinterpret_cast<TItem*>(0x20);
    album.setCurrentTab(fakeTab);
    album.setCurrentItem(fakeItem);
    EXPECT_EQ(album.getCurrentTab(), fakeTab);
    EXPECT_EQ(album.getCurrentItem(), fakeItem);
    // The made-up tab has to go before the item container is asked for, because that container is
    // taken from the current tab. With no tab the answer is null.
    album.setCurrentTab(nullptr);
    EXPECT_EQ(album.getCurrentItemCan(), nullptr);
}

TEST_F(AlbumObject, CurrentContainersAreTheCurrentTabsPicturesAndTheGroupsTabs) {
    TAlbum album(&notebook, path.c_str());
    ASSERT_EQ(album.initialize(kOwner, 0, 0), kAlbumOk);
    EXPECT_EQ(album.getCurrentTabCan(), album.getGroup()->getCan());
    ASSERT_NE(album.getCurrentTab(), nullptr);
    EXPECT_EQ(album.getCurrentItemCan(), album.getCurrentTab()->getCan());
    // Two pictures means that Trip, the first tab, is the current one after initialize; Found
    // would give one.
    EXPECT_EQ(album.getCurrentItemCan()->count(), 2);
}

TEST_F(AlbumObject, TabModifiedForgetsOnlyTheFoundTab) {
    TAlbum album(&notebook, path.c_str());
    ASSERT_EQ(album.initialize(kOwner, 0, 0), kAlbumOk);
    CAN* tabs = album.getCurrentTabCan();
    auto* trip = static_cast<TTab*>(tabs->at(0));
    auto* found = static_cast<TTab*>(tabs->at(1));
    // Initialize has already picked the second tab as the found tab; the checks below start from
    // that.
    ASSERT_EQ(album.getFoundTab(), found);

    album.tabModified(trip);
    EXPECT_EQ(album.getFoundTab(), found);
    album.tabModified(found);
    EXPECT_EQ(album.getFoundTab(), nullptr);
    // Only the album's note of the found tab is dropped. The tab itself keeps its place in the
    // container.
    EXPECT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->at(1), found);
}

TEST_F(AlbumObject, CloseFileLetsOthersWriteTheFile) {
    TAlbum album(nullptr, path.c_str());
    // A read without a view also leaves the file open and held, which the probe on the next line
    // shows.
    ASSERT_EQ(album.read(path.c_str(), 0, 0, 1), kAlbumOk);
    EXPECT_FALSE(othersMayWrite(path));
    album.closeFile();
    EXPECT_TRUE(othersMayWrite(path));
    album.closeFile();  // twice is harmless
    EXPECT_FALSE(album.getStream()->isOpen());
}

TEST_F(AlbumObject, DestructionClosesTheFileAndTakesEverythingWithIt) {
    {
        // The inner scope ends the album's life before the file is probed again, so the destructor
        // alone must let go of it.
        TAlbum album(&notebook, path.c_str());
        ASSERT_EQ(album.initialize(kOwner, 0, 0), kAlbumOk);
        ASSERT_NE(album.getTOCCan(), nullptr);
        EXPECT_FALSE(othersMayWrite(path));
    }
    // Nothing is left holding the file; the leak checker sees the rest.
    EXPECT_TRUE(othersMayWrite(path));
    { TAlbum neverOpened(&notebook, path.c_str()); }
}

TEST_F(AlbumObject, AfterDoneTheGroupContentsAndBagManagerOutliveTheAlbum) {
    auto* album = new TAlbum(&notebook, path.c_str());
    ASSERT_EQ(album->initialize(kOwner, 0, 0), kAlbumOk);
    // The three pointers are fetched while the album lives, as it cannot be asked for them after
    // the delete.
    TGroup* group = album->getGroup();
    CAN* contents = album->getTOCCan();
    TBagMngr* bags = album->getPBagMngr();
    ASSERT_NE(contents, nullptr);
    // This call is what changes the ownership: without done, destruction takes the group, contents
    // and bag manager along, as in the test before.
    album->done();
    delete album;

    // The file is closed, yet the three are still there to be used...
    EXPECT_TRUE(othersMayWrite(path));
    ASSERT_EQ(group->getCan()->count(), 2);
    char name[TTab::kNameSize] = {};
    group->getCan()->at(0)->getName(name, sizeof name);
    EXPECT_STREQ(name, "Trip");
    ASSERT_EQ(contents->count(), 2);
    EXPECT_EQ(static_cast<TTOCItem*>(contents->at(0))->getCount(), 2);
    EXPECT_EQ(bags->folderCount(), 1u);
    // ...and are the caller's to destroy.
    contents->flush();
    delete contents;
    delete group;
    delete bags;
}

TEST_F(AlbumObject, FreeingResourcesLeavesTheTextsReadable) {
    TAlbum album(&notebook, path.c_str());
    ASSERT_EQ(album.initialize(kOwner, 0, 0), kAlbumOk);
    album.freeResources();
    album.relaxResources();
    // Read only after both calls, so the caption must survive the two of them together.
    auto* first = static_cast<TItem*>(album.getCurrentItemCan()->at(0));
    char caption[64] = {};
    first->getCaption(caption, sizeof caption);
    EXPECT_STREQ(caption, "caption of a");
}

}  // namespace
