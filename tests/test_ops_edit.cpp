// The editing operations as a host calls them, in process: the kind of
// each refusal (which the command and the server answer in their own
// terms), that a refusal changes nothing, and the engine's warnings coming
// back as the operation's data rather than through the host's sink.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ops/add_pictures.h"
#include "ops/album_items.h"
#include "ops/categories.h"
#include "ops/engine_messages.h"
#include "ops/notices.h"
#include "ops/opened_album.h"
#include "ops/pictures.h"
#include "ops/refusal.h"
#include "platform/objects/can.h"
#include "platform/objects/item.h"
#include "platform/objects/tab.h"
#include "platform/system/winapi.h"
#include "support/album_files.h"
#include "support/album_snapshot.h"
#include "support/temp_dir.h"
#include "support/test_pictures.h"

namespace {

class OpsEdit : public ::testing::Test {
protected:
    void SetUp() override {
        setSettingsDirectory(dir_.subdir("settings"));
        ops::installEngineMessages([this](const std::string& text) { toHost_.push_back(text); });
        pics_ = dir_.subdir("pics");
        ASSERT_TRUE(writeTestPicture(pics_ + "/a.jpg", 64, 48, 1));
        ASSERT_TRUE(writeTestPicture(pics_ + "/b.jpg", 64, 48, 2));
        AlbumSpec spec;
        spec.tabs = {{"Beach", {{pics_ + "/a.jpg", "Sea", ""}, {pics_ + "/b.jpg", "", "sand"}}},
                     {"Mountains", {{pics_ + "/b.jpg", "Peak", ""}}}};
        file_ = dir_.file("family.alb");
        ASSERT_TRUE(writeAlbumFile(file_, spec));
    }
    void TearDown() override {
        setMessageBoxSink({});
        setSettingsDirectory(dir_.subdir("unused"));
    }

    static ops::NamedPicture at(TTab* tab, int place) {
        return {dynamic_cast<TItem*>(tab->getCan()->at(place)), place};
    }

    // Runs `edit`, which must refuse with `kind`, and checks that the album
    // is as it was.
    void expectRefused(ops::OpenedAlbum& album, const std::function<void()>& edit, ops::Kind kind) {
        const AlbumSnapshot before = snapshotOf(album.album());
        try {
            edit();
            ADD_FAILURE() << "not refused";
        } catch (const ops::Refusal& refusal) {
            EXPECT_EQ(refusal.kind, kind) << refusal.message;
            EXPECT_FALSE(refusal.message.empty());
        }
        EXPECT_EQ(snapshotOf(album.album()), before);
    }

    TempDir dir_{"opsedit"};
    std::string pics_, file_;
    std::vector<std::string> toHost_;
};

TEST_F(OpsEdit, EachRefusalSaysWhatKindOfNoAndChangesNothing) {
    ops::OpenedAlbum album(file_, ops::OpenedAlbum::Access::Edit);
    TTab* beach = album.requireCategory("Beach");
    TTab* mountains = album.requireCategory("Mountains");
    const std::string control = "line\nbreak";
    struct Case {
        const char* what;
        std::function<void()> edit;
        ops::Kind kind;
    };
    const Case cases[] = {
        {"a name taken in other letter case", [&] { ops::addCategory(album, " beach "); },
         ops::Kind::Conflict},
        {"the name of search results", [&] { ops::addCategory(album, "found"); },
         ops::Kind::Invalid},
        {"a blank name", [&] { ops::addCategory(album, "\t"); }, ops::Kind::Usage},
        {"a rename onto another's name", [&] { ops::renameCategory(album, mountains, "BEACH"); },
         ops::Kind::Conflict},
        {"a category before itself", [&] { ops::moveCategory(album, beach, beach); },
         ops::Kind::Usage},
        {"pictures onto their own category",
         [&] {
             ops::transferPictures(album, {beach, beach, {at(beach, 0)}, false});
         },
         ops::Kind::Usage},
        {"no picture to move",
         [&] {
             ops::transferPictures(album, {beach, mountains, {}, false});
         },
         ops::Kind::Usage},
        {"a picture of another category",
         [&] {
             ops::transferPictures(album, {beach, mountains, {at(mountains, 0)}, false});
         },
         ops::Kind::NotFound},
        {"no picture to remove",
         [&] {
             ops::removePictures(album, {beach, {}, false});
         },
         ops::Kind::Usage},
        {"a file that is not there",
         [&] {
             ops::addPictures(album, {beach, {pics_ + "/a.jpg", pics_ + "/c.jpg"}});
         },
         ops::Kind::Invalid},
        {"a caption of two lines",
         [&] { ops::setPictureTexts(album, at(beach, 0).item, &control, nullptr); },
         ops::Kind::Invalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectRefused(album, c.edit, c.kind);
    }
}

TEST_F(OpsEdit, EveryEditOfAnAlbumThatCannotBeWrittenIsRefusedAsReadOnly) {
    // Albums on the alternate picture drive open read-only (as root too).
    std::ofstream(dir_.path() + "/settings/ZEMBRIK.INI")
        << "[TIRVANELLE]\nALTERNATEPICTUREPATH=/\n";
    ops::OpenedAlbum album(file_, ops::OpenedAlbum::Access::Browse);
    ASSERT_FALSE(album.readOnlyReason().empty());
    TTab* beach = album.requireCategory("Beach");
    TTab* mountains = album.requireCategory("Mountains");
    const std::string text = "Waves";
    const std::function<void()> edits[] = {
        [&] { ops::addCategory(album, "Lake"); },
        [&] { ops::renameCategory(album, beach, "Seaside"); },
        [&] { ops::removeCategory(album, mountains); },
        [&] { ops::moveCategory(album, beach, nullptr); },
        [&] { ops::sortCategories(album); },
        [&] {
            ops::addPictures(album, {mountains, {pics_}});
        },
        [&] {
            ops::removePictures(album, {beach, {at(beach, 0)}, false});
        },
        [&] {
            ops::transferPictures(album, {beach, mountains, {at(beach, 0)}, true});
        },
        [&] { ops::setPictureTexts(album, at(beach, 1).item, &text, nullptr); },
        [&] { ops::sortPictures(album, beach, ops::PictureOrder::Caption); },
    };
    const std::string bytes = TempDir::readFile(file_);
    for (std::size_t i = 0; i < std::size(edits); ++i) {
        SCOPED_TRACE(i);
        expectRefused(album, edits[i], ops::Kind::ReadOnly);
    }
    EXPECT_EQ(TempDir::readFile(file_), bytes);
}

// The host's sink hears the engine only outside an operation; inside one
// the warning is the operation's, even within a capture of the host's own.
TEST_F(OpsEdit, TheEnginesWarningsComeBackAsTheOperationsData) {
    ops::OpenedAlbum album(file_, ops::OpenedAlbum::Access::Edit);
    TTab* beach = album.requireCategory("Beach");
    TTab* mountains = album.requireCategory("Mountains");
    ops::EngineMessages outer;
    const ops::TransferredPictures moved =
        ops::transferPictures(album, {beach, mountains, {at(beach, 1), at(beach, 0)}, false});
    ASSERT_EQ(moved.copies.size(), 1u);
    EXPECT_EQ(ops::pathOf(moved.copies[0]), pics_ + "/a.jpg");
    EXPECT_EQ(ops::captionOf(moved.copies[0]), "Sea");
    ASSERT_EQ(moved.refused.size(), 1u);
    EXPECT_EQ(ops::pathOf(moved.refused[0]), pics_ + "/b.jpg");
    ASSERT_EQ(moved.messages.size(), 1u);
    EXPECT_EQ(moved.messages[0].rfind("#800 - Picture " + pics_ + "/b.jpg", 0), 0u)
        << moved.messages[0];
    // The refused picture stayed; the moved one went.
    EXPECT_EQ(ops::pictureCount(beach), 1);
    EXPECT_EQ(ops::pictureCount(mountains), 2);
    EXPECT_TRUE(outer.take().empty());
    EXPECT_TRUE(toHost_.empty());

    MessageBox(0, "after", "album", 0);
    EXPECT_EQ(outer.take(), std::vector<std::string>{"after"});
    EXPECT_TRUE(toHost_.empty());
}

TEST_F(OpsEdit, AddingTellsWhatItFoundLeftOutAndCouldNotRead) {
    // A picture whose metadata is cut short, a hidden one, a file of
    // another kind and a folder without pictures.
    dir_.writeFile("pics/cut.jpg", TempDir::readFile(pics_ + "/a.jpg").substr(0, 40) + "\xFF\xD9");
    dir_.writeFile("pics/.hidden.jpg", TempDir::readFile(pics_ + "/a.jpg"));
    dir_.writeFile("pics/notes.txt", "");
    const std::string none = dir_.subdir("none");
    ops::OpenedAlbum album(file_, ops::OpenedAlbum::Access::Edit);
    TTab* beach = album.requireCategory("Beach");
    TTab* mountains = album.requireCategory("Mountains");
    album.album().setCurrentTab(beach);
    const ops::AddedPictures added = ops::addPictures(album, {mountains, {pics_, none}});
    EXPECT_EQ(added.files,
              (std::vector<std::string>{pics_ + "/a.jpg", pics_ + "/b.jpg", pics_ + "/cut.jpg"}));
    EXPECT_EQ(added.emptyFolders, std::vector<std::string>{none});
    EXPECT_EQ(added.added, 2);
    EXPECT_EQ(added.refused, std::vector<std::string>{pics_ + "/b.jpg"});
    EXPECT_EQ(added.damaged, std::vector<std::string>{pics_ + "/cut.jpg"});
    EXPECT_EQ(added.messages.size(), 1u);
    EXPECT_TRUE(toHost_.empty());
    EXPECT_EQ(ops::pictureCount(mountains), 3);
    // Where the user was stays where they were.
    EXPECT_EQ(album.album().getCurrentTab(), beach);

    // A host that only counts what was left out is spared the engine's
    // words, and still never hears them.
    const ops::AddedPictures again =
        ops::addPictures(album, {mountains, {pics_}, false, false, false});
    EXPECT_EQ(again.refused.size(), 3u);
    EXPECT_TRUE(again.messages.empty());
    EXPECT_TRUE(toHost_.empty());

    // A folder with nothing to add is no refusal: nothing changes.
    const AlbumSnapshot before = snapshotOf(album.album());
    const ops::AddedPictures nothing = ops::addPictures(album, {mountains, {none}});
    EXPECT_TRUE(nothing.files.empty());
    EXPECT_EQ(nothing.emptyFolders, std::vector<std::string>{none});
    EXPECT_EQ(snapshotOf(album.album()), before);
}

// The host's stop, asked before and after the save: how many times it says
// no before it says yes.
int noesLeft = 0;
bool stopAfterNoes() {
    return noesLeft-- <= 0;
}

// An edit interrupted before its save is not saved; one interrupted during
// it is saved and told so; one whose save fails as well is told lost.
TEST_F(OpsEdit, AnInterruptedEditSaysWhetherItWasSaved) {
    std::vector<std::string> notices;
    ops::setNoticeSink([&notices](const std::string& line) { notices.push_back(line); });
    int begun = 0;
    static int* begunAt = nullptr;
    begunAt = &begun;
    const std::string temp = dir_.file("CPVER10.TMP");
    const struct Case {
        const char* what;
        int noes;          // -1: never asked to stop
        bool failingSave;  // a link in the temporary file's place
        bool saved;
        std::string said;  // the refusal or the notice
    } cases[] = {
        {"never", -1, false, true, ""},
        {"before the save", 0, false, false,
         "interrupted: the edit of " + file_ + " was not saved; it is left as it was"},
        {"during the save", 1, false, true,
         "interrupted while " + file_ + " was saved: the save ended, and it holds the edit"},
        {"during a save that fails", 1, true, false,
         file_ + " could not be written: CPVER10.TMP in its folder is a symbolic link, not a file "
                 "a save left; it is left as it was; interrupted, the edit is lost"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        notices.clear();
        noesLeft = c.noes;
        ops::setEditWatch({[] { ++*begunAt; }, c.noes < 0 ? nullptr : stopAfterNoes});
        if (c.failingSave) std::filesystem::create_symlink(file_, temp);
        const std::string before = TempDir::readFile(file_);
        const int begunBefore = begun;
        std::string refused;
        {
            ops::OpenedAlbum album(file_, ops::OpenedAlbum::Access::Edit);
            ops::addCategory(album, std::string("Lake ") + c.what);
            try {
                album.save();
            } catch (const ops::Refusal& refusal) {
                refused = refusal.message;
            }
        }
        EXPECT_EQ(begun, begunBefore + 1);
        if (c.failingSave) std::filesystem::remove(temp);
        EXPECT_EQ(TempDir::readFile(file_) != before, c.saved);
        EXPECT_EQ(refused, c.saved ? "" : c.said);
        EXPECT_EQ(notices, c.saved && !c.said.empty() ? std::vector<std::string>{c.said}
                                                      : std::vector<std::string>{});
    }
    // A reader is no edit: the host is not asked to catch anything.
    { const ops::OpenedAlbum reader(file_, ops::OpenedAlbum::Access::Read); }
    EXPECT_EQ(begun, int(std::size(cases)));
    ops::setEditWatch({});
    ops::setNoticeSink({});
}

}  // namespace
