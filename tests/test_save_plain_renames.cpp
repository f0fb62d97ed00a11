// Saving on a file system with plain renames only: no exchange, no
// no-replace rename and no hard links (a FAT drive, some network shares).
// The save's last rename is then a plain one, and it keeps the rules of the
// others: a failing rename fails the save and leaves the old album, and the
// folder is synced once the new file has its name.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "album/album.h"
#include "group/group.h"
#include "platform/objects/can.h"
#include "platform/objects/item.h"
#include "platform/objects/tab.h"
#include "platform/system/faults.h"
#include "platform/system/fileops.h"
#include "platform/system/istream.h"
#include "support/album_files.h"
#include "support/album_snapshot.h"
#include "support/temp_dir.h"

namespace {

bool plainRenamesOnly = false;
// Syncs of a folder made while the temporary file below had no name any
// more, that is after the save's rename.
std::string watchedTemporary;
int syncsAfterTheRename = 0;

}  // namespace

extern "C" int renameat2(int fromDir, const char* from, int toDir, const char* to,
                         unsigned flags) noexcept {
    if (plainRenamesOnly && flags != 0) {
        errno = EINVAL;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_renameat2, fromDir, from, toDir, to, flags));
}

extern "C" int link(const char* from, const char* to) noexcept {
    if (plainRenamesOnly) {
        errno = EPERM;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_linkat, AT_FDCWD, from, AT_FDCWD, to, 0));
}

extern "C" int fsync(int fd) {
    struct stat st;
    if (!watchedTemporary.empty() && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) &&
        ::access(watchedTemporary.c_str(), F_OK) != 0)
        ++syncsAfterTheRename;
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace {

void edit(TAlbum& album) {
    auto* tab = static_cast<TTab*>(album.getGroup()->getCan()->at(0));
    static_cast<TItem*>(tab->getCan()->at(1))->setCaption("Edited before the save");
    album.modified(1);
}

class PlainRenameSaveTest : public ::testing::Test {
protected:
    void SetUp() override {
        disarmFaults();
        path = dir.file("trip.alb");
        newName = dir.file("copy.alb");
        ASSERT_TRUE(writeAlbumFile(path, sampleAlbumSpec()));
        original = TempDir::readFile(path);
        watchedTemporary = dir.file("CPVER10.TMP");
        plainRenamesOnly = true;
    }
    void TearDown() override {
        plainRenamesOnly = false;
        watchedTemporary.clear();
        disarmFaults();
    }

    TempDir dir{"plainrename"};
    std::string path, newName, original;
};

// Over the album's own file (the exchange is missing) and under a new name
// (the no-replace rename and the hard link are missing): the plain rename
// is the second rename the save tries, and a fault there fails it.
TEST_F(PlainRenameSaveTest, TheFallbackRenameIsSyncedAndAFaultThereKeepsTheOldAlbum) {
    struct Case {
        const char* what;
        bool underANewName;
        int faultAt;  // the rename that fails; 0 for none
    };
    const Case cases[] = {
        {"own file", false, 0},
        {"own file, the plain rename fails", false, 2},
        {"new name", true, 0},
        {"new name, the plain rename fails", true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dir.writeFile("trip.alb", original);
        deleteFile(newName.c_str());
        OpenedAlbum opened(path);
        ASSERT_EQ(opened.result, kAlbumOk);
        edit(*opened.album);
        const AlbumSnapshot edited = snapshotOf(*opened.album);
        const std::string target = c.underANewName ? newName : path;

        disarmFaults();
        if (c.faultAt > 0) armFault(FaultKind::Rename, c.faultAt);
        syncsAfterTheRename = 0;
        const int result = opened.album->save(0, target.c_str(), 0);
        EXPECT_EQ(faultCount(FaultKind::Rename), 2) << "the rename with flags, then the plain one";
        if (c.faultAt > 0) {
            EXPECT_EQ(result, kAlbumWriteFailed);
            EXPECT_EQ(opened.album->getSaveCause(), FileCause::Other);
            EXPECT_TRUE(TempDir::readFile(path) == original) << "the old album stays";
            EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{"trip.alb"});
            EXPECT_EQ(opened.album->isModified(), 1);
            EXPECT_STREQ(opened.album->getPath(), path.c_str());
            // Without the fault the same album saves.
            disarmFaults();
            syncsAfterTheRename = 0;
            EXPECT_EQ(opened.album->save(0, target.c_str(), 0), kAlbumOk);
        } else {
            EXPECT_EQ(result, kAlbumOk);
        }
        EXPECT_GE(syncsAfterTheRename, 1) << "the new name is made durable";
        EXPECT_EQ(snapshotOfFile(target, nullptr), edited);
        if (c.underANewName) {
            EXPECT_TRUE(TempDir::readFile(path) == original) << "the other album stays";
        }
        EXPECT_EQ(directoryEntries(dir.path()),
                  c.underANewName ? (std::vector<std::string>{"copy.alb", "trip.alb"})
                                  : (std::vector<std::string>{"trip.alb"}));
    }
}

// A reader that takes no lock, open on the album while a plain rename
// replaces it, keeps the old file as it was: its texts, read only after
// the save, are the old ones, and its file has every byte it had.
TEST_F(PlainRenameSaveTest, AnUnlockedReaderKeepsTheFileAPlainRenameReplaced) {
    const AlbumSnapshot before = snapshotOfFile(path, nullptr);
    TAlbumView notebook;
    TAlbum reader(&notebook, path.c_str());
    notebook.setAlbum(&reader);
    reader.setUnlockedRead(1);
    ASSERT_EQ(reader.initialize(1, 0, 0), kAlbumOk);

    OpenedAlbum writer(path);
    ASSERT_EQ(writer.result, kAlbumOk);
    ASSERT_EQ(writer.album->isWritable(), 1);
    edit(*writer.album);
    const AlbumSnapshot edited = snapshotOf(*writer.album);
    disarmFaults();
    ASSERT_EQ(writer.album->save(0, path.c_str(), 0), kAlbumOk);
    EXPECT_EQ(faultCount(FaultKind::Rename), 2) << "the exchange refused, then the plain rename";
    EXPECT_EQ(snapshotOfFile(path, nullptr), edited);

    EXPECT_EQ(snapshotOf(reader), before);
    std::string bytes(original.size(), '\0');
    ASSERT_EQ(reader.getStream()->size(), original.size());
    ASSERT_TRUE(reader.getStream()->readAt(0, bytes.data(), bytes.size()));
    EXPECT_TRUE(bytes == original) << "the reader's file was written into";
}

}  // namespace
