// The earlier versions saves keep: each replaced file kept whole and
// restored byte for byte, the count and size limits, a versions folder a
// save cannot use (the save goes on and says so once), damaged versions,
// and undo refusing an album changed since its last edit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "album/album.h"
#include "album/versions.h"
#include "ops/categories.h"
#include "ops/merge.h"
#include "ops/notices.h"
#include "ops/opened_album.h"
#include "ops/pictures.h"
#include "ops/refusal.h"
#include "ops/versions.h"
#include "platform/objects/tab.h"
#include "platform/system/faults.h"
#include "platform/system/winapi.h"
#include "support/album_files.h"
#include "support/album_snapshot.h"
#include "support/ops_test.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using ops_test::refusalOf;

namespace {

// Every test starts with a temporary folder of its own, its own settings folder and a freshly
// written album, and collects the notices the operations send out. The album is written directly
// and not through a save, so no version exists yet and a test's first edit keeps version 1.
class VersionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        setSettingsDirectory(dir.subdir("settings"));
        // The sink holds a pointer to this fixture, so TearDown must take it out again before the
        // fixture is destroyed.
        ops::setNoticeSink([this](const std::string& line) { notices.push_back(line); });
        album = dir.file("trip.alb");
        ASSERT_TRUE(writeAlbumFile(album, largeAlbumSpec(600)));
    }
    // GoogleTest runs this after a failed ASSERT in a test body too, so neither the sink nor an
    // armed fault reaches the next test.
    void TearDown() override {
        ops::setNoticeSink(nullptr);
        setSettingsDirectory(dir.subdir("unused"));
#if ALBUM_TEST_HOOKS
        disarmFaults();
#endif
    }

    // Puts the section header before the given lines; the caller supplies whole lines with their
    // line ends.
    void settings(const std::string& lines) {
        dir.writeFile("settings/ZEMBRIK.INI", "[TIRVANELLE]\n" + lines);
    }

    // One edit through the operations, saved as the album command saves.
    void edit(const std::function<std::string(ops::OpenedAlbum&)>& change) {
        ops::OpenedAlbum opened(album, ops::OpenedAlbum::Access::Edit);
        // The change runs first and the sentence it returns becomes the description of the version
        // this save keeps. That version therefore holds the bytes from before the edit, under
        // words telling what replaced them.
        opened.save(change(opened));
    }
    static std::string addCategory(ops::OpenedAlbum& a, const std::string& name) {
        ops::addCategory(a, name);
        return "added the category " + name;
    }

    // Worked out from the album's path, so it has a meaning only once SetUp has set that.
    std::string folder() const {
        return versions::folderOf(album);
    }

    TempDir dir{"versions"};
    std::string album;
    std::vector<std::string> notices;
};

// The three large edits a user most wants back, each restored to the very
// bytes it replaced; the restore's own replaced file is a version too.
TEST_F(VersionsTest, RestoreGivesBackTheAlbumByteForByte) {
    // A refusal is thrown as an exception; catching it here lets the failure show the refusal's
    // own message.
    try {
        const std::string source = dir.file("other.alb");
        AlbumSpec other = largeAlbumSpec(300);
        // Both albums come from the same maker, so the suffix keeps the merged categories apart
        // from those already in the album.
        for (TabSpec& tab : other.tabs) tab.name += " too";
        ASSERT_TRUE(writeAlbumFile(source, other));

        struct Case {
            const char* name;
            std::function<void()> edit;
        };
        // The first two go through edit(), while the merge works from file paths and does its own
        // saving. All must keep a version in the same way.
        const std::vector<Case> cases = {
            {"remove a category",
             [&] {
                 edit([](ops::OpenedAlbum& a) {
                     // The name comes from the returned record, since the category itself has been
                     // taken out of the album by then.
                     const ops::RemovedCategory r = ops::removeCategory(a, a.tabs().front());
                     return "removed the category " + r.name;
                 });
             }},
            {"move many pictures",
             [&] {
                 edit([](ops::OpenedAlbum& a) {
                     TTab* from = a.tabs()[0];
                     // The list is filled completely before the transfer, which changes the
                     // category it is read from.
                     std::vector<ops::NamedPicture> all;
                     for (int i = 0; i < from->getCan()->count(); ++i)
                         all.push_back({static_cast<TItem*>(from->getCan()->at(i)), i});
                     ops::transferPictures(a, {from, a.tabs()[1], all, false});
                     return "moved pictures";
                 });
             }},
            {"merge another album",
             [&] { ops::mergeAlbums(ops::planMerge(album, {source}, std::nullopt)); }},
        };
        // The cases share one album. Each ends by restoring what it began with, so all three edits
        // start from the same bytes while the versions pile up.
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const std::string before = TempDir::readFile(album);
            c.edit();
            const std::string after = TempDir::readFile(album);
            // An edit that changed nothing would let the comparisons below pass without proving
            // anything.
            ASSERT_NE(after, before);
            const std::vector<versions::Version> kept = ops::listVersions(album);
            ASSERT_FALSE(kept.empty());
            // Versions are listed oldest first, so the last is the one this edit kept. The
            // reference stays good through the restore because the list is a local copy.
            const versions::Version& last = kept.back();
            EXPECT_FALSE(last.damaged);
            // Checking the kept file before restoring it tells a fault in keeping from one in
            // restoring.
            EXPECT_EQ(TempDir::readFile(last.file), before);

            const ops::Restored restored = ops::restoreVersion(album, last.number);
            EXPECT_EQ(TempDir::readFile(album), before);
            ASSERT_GT(restored.kept, last.number);
            EXPECT_EQ(TempDir::readFile(folder() + "/" + std::to_string(restored.kept) + ".alb"),
                      after)
                << "the restore can itself be undone";
        }
        // The merge told its version what it did; the restore's says so too.
        const std::vector<versions::Version> all = ops::listVersions(album);
        // The merge's version is not the last one, because the restore after it kept another, so
        // the whole list is searched.
        bool merged = false;
        for (const versions::Version& v : all)
            merged = merged || v.description == "merged other.alb";
        EXPECT_TRUE(merged);
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the description begins with these words, whatever number follows.
        EXPECT_EQ(all.back().description.rfind("restored version ", 0), 0u)
            << all.back().description;
        EXPECT_TRUE(notices.empty());
    } catch (const ops::Refusal& r) {
        FAIL() << r.message;
    }
}

// The kept count and the size budget from the settings file, the oldest
// pruned first and the newest always kept; a version lists the counts
// its save noted.
TEST_F(VersionsTest, OldestArePrunedBeyondTheCountAndTheBudget) {
    settings("VERSIONSKEPT=3\n");
    std::vector<std::string> states;
    for (int i = 0; i < 5; ++i) {
        // Taken before the edit, so states[i] is what version i + 1 must hold.
        states.push_back(TempDir::readFile(album));
        edit([i](ops::OpenedAlbum& a) { return addCategory(a, "Extra " + std::to_string(i)); });
    }
    std::vector<versions::Version> kept = ops::listVersions(album);
    ASSERT_EQ(kept.size(), 3u);
    for (std::size_t i = 0; i < kept.size(); ++i) {
        // Five edits keep versions 1 to 5 and a limit of three leaves 3, 4 and 5. For i = 0 that
        // is version 3, holding states[2] and described by the edit that added Extra 2.
        EXPECT_EQ(kept[i].number, long(i) + 3);
        EXPECT_EQ(TempDir::readFile(kept[i].file), states[i + 2]);
        EXPECT_EQ(kept[i].description, "added the category Extra " + std::to_string(i + 2));
    }
    // A count of -1 means unknown. Version 3's bytes were written by the save that kept version 2,
    // and the counts went with that note.
    EXPECT_EQ(kept[0].categories, -1) << "the save that wrote it was pruned with its note";
    const long tabs = kept[1].categories;
    // Versions 4 and 5 are one added category apart, and adding a category brings no pictures.
    EXPECT_EQ(kept[2].categories, tabs + 1);
    EXPECT_EQ(kept[2].pictures, kept[1].pictures);
    EXPECT_EQ(fs::directory_iterator(folder()) == fs::directory_iterator(), false);
    int files = 0;
    for (const auto& entry : fs::directory_iterator(folder())) {
        (void)entry;
        ++files;
    }
    // Three versions at two files each; anything a pruning left behind would raise the number.
    EXPECT_EQ(files, 6) << "an album file and a note each, nothing else";

    // A budget of once the album's size holds only what fits in it: the
    // album grows by a category an edit, so the newest alone.
    settings("VERSIONSKEPT=20\nVERSIONSBUDGET=1\n");
    // With the count limit at 20, versions 3 to 6 would all be allowed, so the budget alone drops
    // the older three. Numbering goes on from the last version and does not start again.
    edit([](ops::OpenedAlbum& a) { return addCategory(a, "Extra 5"); });
    kept = ops::listVersions(album);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].number, 6);

    settings("VERSIONSKEPT=0\n");
    edit([](ops::OpenedAlbum& a) { return addCategory(a, "Extra 6"); });
    EXPECT_EQ(ops::listVersions(album).size(), 1u) << "none kept, none pruned";
    EXPECT_TRUE(notices.empty()) << "keeping none is no fault";
}

// What can lie under the versions folder's name, or happen to it: the save
// saves, keeps nothing, touches nothing there, and says why once.
TEST_F(VersionsTest, AFolderThatCannotBeUsedNeverStopsTheSave) {
    // Changing a folder's owner and mounting need root, so those cases report that they cannot be
    // made when run as an ordinary user.
    const bool root = ::geteuid() == 0;
    struct Case {
        const char* name;
        std::function<bool()> make;  // false: cannot be made here
        versions::Cause cause;
        const char* says;
        // Needed where removing the folder is not enough: a mount has to be detached and an armed
        // fault disarmed.
        std::function<void()> undo;
    };
    // The link's target. It must stay empty, which shows that the save did not write through the
    // link.
    const std::string elsewhere = dir.subdir("elsewhere");
    const std::vector<Case> cases = {
        {"a symbolic link", [&] { return ::symlink(elsewhere.c_str(), folder().c_str()) == 0; },
         versions::Cause::FolderIsLink, "its versions folder is a symbolic link", [] {}},
        {"a FIFO", [&] { return ::mkfifo(folder().c_str(), 0600) == 0; },
         versions::Cause::NotAFolder, "no folder", [] {}},
        {"a file",
         [&] {
             dir.writeFile(fs::path(folder()).filename().string(), "mine");
             return true;
         },
         versions::Cause::NotAFolder, "no folder", [] {}},
        {"another user's folder",
         [&] {
             return root && ::mkdir(folder().c_str(), 0777) == 0 &&
                    ::chown(folder().c_str(), 65534, 65534) == 0;
         },
         versions::Cause::OtherUser, "belongs to another user", [] {}},
        {"another file system",
         [&] {
             return root && ::mkdir(folder().c_str(), 0700) == 0 &&
                    ::mount("tmpfs", folder().c_str(), "tmpfs", 0, "size=64k") == 0;
         },
         versions::Cause::OtherFileSystem, "on another file system",
         [&] { ::umount2(folder().c_str(), MNT_DETACH); }},
        {"read-only",
         [&] {
             // Binding the folder onto itself keeps it on the album's file system, so being
             // read-only is the one thing wrong with it. It takes two calls because Linux ignores
             // the read-only flag when a bind mount is first made.
             return root && ::mkdir(folder().c_str(), 0700) == 0 &&
                    ::mount(folder().c_str(), folder().c_str(), nullptr, MS_BIND, nullptr) == 0 &&
                    ::mount(nullptr, folder().c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY,
                            nullptr) == 0;
         },
         versions::Cause::ReadOnly, "read-only", [&] { ::umount2(folder().c_str(), MNT_DETACH); }},
#if ALBUM_TEST_HOOKS
        {"full",
         [&] {
             armFault(FaultKind::Version, 1, ENOSPC);
             return true;
         },
         versions::Cause::DiskFull, "the disk is full", [] { disarmFaults(); }},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder());
        notices.clear();
        if (!c.make()) {
            std::fprintf(stderr, "not run here (root only): %s\n", c.name);
            // A case may fail halfway, for instance with the bind made but not the remount, so it
            // is undone before the folder is removed.
            c.undo();
            fs::remove_all(folder());
            continue;
        }
        // Read without following links, so that a symbolic link counts as a link and not as the
        // folder it points to.
        const auto before = fs::symlink_status(folder()).type();
        ops::OpenedAlbum opened(album, ops::OpenedAlbum::Access::Edit);
        // Two saves on the same opened album: both must record the cause and keep nothing, yet
        // together they may give one notice.
        for (int round = 0; round < 2; ++round) {
#if ALBUM_TEST_HOOKS
            // Armed again before each save so that the second round meets the full disk as well.
            if (c.cause == versions::Cause::DiskFull) armFault(FaultKind::Version, 1, ENOSPC);
#endif
            const std::string name = std::string(c.name) + " " + std::to_string(round);
            ops::addCategory(opened, name);
            opened.save("added " + name);
            EXPECT_EQ(opened.album().getVersionCause(), c.cause);
            EXPECT_EQ(opened.album().getKeptVersion(), 0);
        }
        // The file read back from disk is compared with the album in memory, which proves that the
        // save itself went through.
        EXPECT_EQ(snapshotOfFile(album, nullptr), snapshotOf(opened.album())) << "saved";
        EXPECT_FALSE(fs::exists(dir.file("CPVER10.TMP")));
        // Nothing lay under the name beforehand only in the full-disk case, where the save gets as
        // far as making the folder.
        if (before == fs::file_type::not_found) {
            EXPECT_TRUE(fs::is_directory(folder())) << "made, and left empty";
        } else {
            EXPECT_EQ(fs::symlink_status(folder()).type(), before) << "left as it was";
        }
        if (fs::is_directory(fs::symlink_status(folder()))) {
            EXPECT_TRUE(fs::is_empty(folder()));
        }
        EXPECT_TRUE(fs::is_empty(elsewhere));
        ASSERT_EQ(notices.size(), 1u) << "said once";
        EXPECT_NE(notices[0].find("no earlier version was kept: "), std::string::npos);
        EXPECT_NE(notices[0].find(c.says), std::string::npos) << notices[0];
        // Undone after the checks, which need the obstacle still in place.
        c.undo();
    }
    fs::remove_all(folder());
}

// A version cut short, one whose note is gone and one that is no album
// are listed as damaged and never restored; the album stays as it was.
TEST_F(VersionsTest, DamagedVersionsAreListedAndNeverRestored) {
    for (int i = 0; i < 4; ++i)
        edit([i](ops::OpenedAlbum& a) { return addCategory(a, "Step " + std::to_string(i)); });
    // Versions 2, 3 and 4 are each spoiled in a different way and version 1 is left whole. Version
    // 3's album file is untouched, yet without its note it counts as damaged.
    ASSERT_TRUE(truncateFile(folder() + "/2.alb", 200));
    fs::remove(folder() + "/3.note");
    ASSERT_TRUE(damageFile(folder() + "/4.alb", 0, "JPEG"));
    const std::vector<versions::Version> kept = ops::listVersions(album);
    ASSERT_EQ(kept.size(), 4u);
    const std::vector<bool> damaged = {false, true, true, true};
    const std::string now = TempDir::readFile(album);
    for (std::size_t i = 0; i < kept.size(); ++i) {
        SCOPED_TRACE(kept[i].number);
        EXPECT_EQ(kept[i].damaged, damaged[i]);
        // Restoring the whole version would change the album and keep one more version, upsetting
        // the checks that follow.
        if (!damaged[i]) continue;
        const auto refusal = refusalOf([&] { ops::restoreVersion(album, kept[i].number); });
        ASSERT_TRUE(refusal);
        EXPECT_NE(refusal->message.find("is damaged and is not restored"), std::string::npos);
        EXPECT_EQ(TempDir::readFile(album), now);
    }
    const auto missing = refusalOf([&] { ops::restoreVersion(album, 99); });
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->kind, ops::Kind::NotFound);
    EXPECT_EQ(ops::listVersions(album).size(), 4u) << "a refusal keeps no version";
}

// Undo brings back what the last edit replaced, and undoing again redoes
// it; an album another program changed since is refused, unchanged.
TEST_F(VersionsTest, UndoOnlyWhileTheAlbumIsTheFileTheLastEditWrote) {
    const std::string original = TempDir::readFile(album);
    edit([](ops::OpenedAlbum& a) { return addCategory(a, "Beach"); });
    const std::string edited = TempDir::readFile(album);
    const auto first = refusalOf([&] { ops::undoLastEdit(album); });
    ASSERT_FALSE(first) << first->message;
    EXPECT_EQ(TempDir::readFile(album), original);
    // The first undo kept the edited album as version 2, so this one brings that back and keeps
    // the original as version 3.
    ops::undoLastEdit(album);
    EXPECT_EQ(TempDir::readFile(album), edited) << "an undo undone";

    // Another program saves the album its own way: a new file under the name.
    const std::string theirs = dir.writeFile("theirs.alb", edited);
    // The new file has exactly the bytes of the last edit, so the refusal must rest on its being a
    // different file and not on its contents.
    ASSERT_EQ(::rename(theirs.c_str(), album.c_str()), 0);
    const auto refusal = refusalOf([&] { ops::undoLastEdit(album); });
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->kind, ops::Kind::Conflict);
    EXPECT_NE(refusal->message.find("was changed since its last edit"), std::string::npos)
        << refusal->message;
    EXPECT_EQ(TempDir::readFile(album), edited);
    // One version from the edit and one from each of the two undos; the refused undo adds none.
    EXPECT_EQ(ops::listVersions(album).size(), 3u);
}

// What differs from a version: categories and pictures added, removed and
// moved, captions changed.
TEST_F(VersionsTest, DiffNamesWhatChanged) {
    edit([](ops::OpenedAlbum& a) {
        TTab* first = a.tabs()[0];
        TTab* second = a.tabs()[1];
        // Both pictures are picked before anything changes, since the transfer can shift
        // positions. They come from the first two categories, so removing the third touches
        // neither.
        auto* moved = static_cast<TItem*>(first->getCan()->at(0));
        auto* captioned = static_cast<TItem*>(second->getCan()->at(1));
        const std::string caption = "a new caption";
        ops::setPictureTexts(a, captioned, &caption, nullptr);
        ops::transferPictures(a, {first, second, {{moved, 0}}, false});
        ops::removeCategory(a, a.tabs()[2]);
        ops::addCategory(a, "New");
        return "several edits";
    });
    const ops::VersionDiff d = ops::diffVersion(album, 1);
    // The version is itself a complete album and can be opened as one. The expected names and
    // counts are read from it because the edited album no longer has them all.
    ops::OpenedAlbum before(ops::listVersions(album).back().file, ops::OpenedAlbum::Access::Read);
    const std::string third = ops::nameOf(before.tabs()[2]);
    const int removed = ops::pictureCount(before.tabs()[2]);
    const std::string movedPath =
        ops::pathOf(static_cast<TItem*>(before.tabs()[0]->getCan()->at(0)));

    EXPECT_EQ(d.categoriesAdded, std::vector<std::string>{"New"});
    EXPECT_EQ(d.categoriesRemoved, std::vector<std::string>{third});
    EXPECT_TRUE(d.picturesAdded.empty());
    // Only the third category's pictures count as removed; the moved picture must appear neither
    // here nor among the added ones.
    EXPECT_EQ(d.picturesRemoved.size(), std::size_t(removed));
    ASSERT_EQ(d.picturesMoved.size(), 1u);
    EXPECT_EQ(d.picturesMoved[0].path, movedPath);
    EXPECT_EQ(d.picturesMoved[0].from, ops::nameOf(before.tabs()[0]));
    EXPECT_EQ(d.picturesMoved[0].to, ops::nameOf(before.tabs()[1]));
    ASSERT_EQ(d.captionsChanged.size(), 1u);
    EXPECT_EQ(d.captionsChanged[0].after, "a new caption");
}

}  // namespace
