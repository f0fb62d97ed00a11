// Saving while other programs work in the same folder: a file that appears
// under a new name, an album replaced or rewritten behind the album's back,
// anything planted under the temporary name, and the causes a failed save
// reports. Each race is made certain with the open hook, which runs while
// the save opens its temporary file, after it has decided what to replace.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "album/album.h"
#include "album/album_view.h"
#include "batch/batch.h"
#include "group/group.h"
#include "platform/objects/can.h"
#include "platform/objects/item.h"
#include "platform/objects/tab.h"
#include "platform/system/faults.h"
#include "platform/system/fileops.h"
#include "platform/system/istream.h"
#include "platform/system/savefolder.h"
#include "support/album_files.h"
#include "support/album_snapshot.h"
#include "support/small_file_system.h"
#include "support/temp_dir.h"

// Set: every rename with flags fails as on a file system that has no
// exchange or no-replace rename, so the save takes its other way.
bool renameFlagsRefused = false;

extern "C" int renameat2(int fromDir, const char* from, int toDir, const char* to,
                         unsigned flags) noexcept {
    if (renameFlagsRefused && flags != 0) {
        errno = EINVAL;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_renameat2, fromDir, from, toDir, to, flags));
}

namespace {

constexpr char kTemp[] = "CPVER10.TMP";
constexpr char kTheirs[] = "another program's file";

bool endsWithTemp(const char* path) {
    const std::string p = path;
    return p.size() >= sizeof kTemp - 1 &&
           p.compare(p.size() - (sizeof kTemp - 1), std::string::npos, kTemp) == 0;
}

// What the hook does once, when the save opens its temporary file.
std::function<void(const char*)> inTheGap;
void runInTheGap(const char* path) {
    if (!inTheGap || !endsWithTemp(path)) return;
    auto action = std::move(inTheGap);
    inTheGap = nullptr;
    action(path);
}

void edit(TAlbum& album) {
    auto* tab = static_cast<TTab*>(album.getGroup()->getCan()->at(0));
    static_cast<TItem*>(tab->getCan()->at(1))->setCaption("Edited before the race");
    album.modified(1);
}

class SaveRaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        disarmFaults();
        setSaveWait(100);
        setOpenGapHook(runInTheGap);
        path = dir.file("trip.alb");
        ASSERT_TRUE(writeAlbumFile(path, sampleAlbumSpec()));
        original = TempDir::readFile(path);
    }
    void TearDown() override {
        renameFlagsRefused = false;
        setOpenGapHook(nullptr);
        inTheGap = nullptr;
        setSaveWait(-1);
        disarmFaults();
    }

    TempDir dir{"saverace"};
    std::string path;
    std::string original;
};

// A file created under a new name while the save writes is never replaced:
// the save fails with 4, the other file keeps its bytes, nothing is left.
TEST_F(SaveRaceTest, FileAppearingUnderANewNameIsNeverReplaced) {
    enum class How { SaveAs, NewAlbum, SaveMergeNewName, MergeIntoMissingTarget };
    struct Case {
        const char* what;
        How how;
    };
    const std::vector<Case> cases = {
        {"save under a new name", How::SaveAs},
        {"an album without a file saved under a name", How::NewAlbum},
        {"saveMerge under a new name", How::SaveMergeNewName},
        {"MERGEALBUMS into a missing target", How::MergeIntoMissingTarget},
    };
    for (bool refused : {false, true}) {
        renameFlagsRefused = refused;
        for (const Case& c : cases) {
            SCOPED_TRACE(refused ? "no exchange or no-replace rename"
                                 : "exchange and no-replace rename");
            SCOPED_TRACE(c.what);
            const std::string target = dir.file("new.alb");
            inTheGap = [&](const char*) { dir.writeFile("new.alb", kTheirs); };
            int result = -1;
            FileCause cause = FileCause::None;
            switch (c.how) {
                case How::SaveAs:
                case How::SaveMergeNewName: {
                    OpenedAlbum opened(path);
                    ASSERT_EQ(opened.result, kAlbumOk);
                    result = c.how == How::SaveAs ? opened.album->save(0, target.c_str(), 1)
                                                  : opened.album->saveMerge(target.c_str(), 0, 0);
                    cause = opened.album->getSaveCause();
                    EXPECT_STREQ(opened.album->getPath(), path.c_str());
                    break;
                }
                case How::NewAlbum: {
                    TAlbumView notebook;
                    TAlbum album(&notebook, nullptr);
                    notebook.setAlbum(&album);
                    ASSERT_EQ(album.initialize(0, 0, 0), kAlbumNoPath);
                    result = album.save(0, target.c_str(), 1);
                    cause = album.getSaveCause();
                    break;
                }
                case How::MergeIntoMissingTarget: {
                    std::vector<char> targetBuffer(target.begin(), target.end());
                    targetBuffer.push_back('\0');
                    std::vector<char> source(path.begin(), path.end());
                    source.push_back('\0');
                    char* sources[] = {source.data()};
                    MERGEALBUMS(targetBuffer.data(), sources, 1, nullptr, 0, 0, &result);
                    cause = lastMergeSaveCause(nullptr);
                    break;
                }
            }
            EXPECT_FALSE(inTheGap);  // the race ran
            EXPECT_EQ(result, kAlbumWriteFailed);
            EXPECT_EQ(cause, FileCause::Appeared);
            EXPECT_EQ(TempDir::readFile(target), kTheirs);
            EXPECT_EQ(TempDir::readFile(path), original);
            EXPECT_EQ(directoryEntries(dir.path()),
                      (std::vector<std::string>{"new.alb", "trip.alb"}));
            deleteFile(target.c_str());
        }
    }
    renameFlagsRefused = false;
}

// An empty file under the new name (as `album new` accepts one) is replaced
// only while it is still that empty file.
TEST_F(SaveRaceTest, EmptyFileUnderTheNewNameIsReplacedOnlyWhileUnchanged) {
    const std::string target = dir.file("made.alb");
    for (bool filled : {true, false}) {
        SCOPED_TRACE(filled ? "filled meanwhile" : "still empty");
        dir.writeFile("made.alb", "");
        if (filled) {
            inTheGap = [&](const char*) {
                const int fd = ::open(target.c_str(), O_WRONLY | O_APPEND);
                ASSERT_GE(fd, 0);
                ASSERT_EQ(::write(fd, kTheirs, sizeof kTheirs - 1),
                          static_cast<ssize_t>(sizeof kTheirs - 1));
                ::close(fd);
            };
        }
        TAlbumView notebook;
        TAlbum album(&notebook, nullptr);
        notebook.setAlbum(&album);
        ASSERT_EQ(album.initialize(0, 0, 0), kAlbumNoPath);
        const int result = album.save(0, target.c_str(), 1);
        EXPECT_FALSE(inTheGap);
        EXPECT_EQ(directoryEntries(dir.path()), (std::vector<std::string>{"made.alb", "trip.alb"}));
        if (filled) {
            EXPECT_EQ(result, kAlbumWriteFailed);
            EXPECT_EQ(album.getSaveCause(), FileCause::Changed);
            EXPECT_EQ(TempDir::readFile(target), kTheirs);
        } else {
            EXPECT_EQ(result, kAlbumOk);
            int read = -1;
            snapshotOfFile(target, &read);
            EXPECT_EQ(read, kAlbumOk);
        }
    }
}

// An album opened through a symbolic link holds the linked file: saving
// it is no change by another program.
TEST_F(SaveRaceTest, AlbumOpenedThroughALinkSaves) {
    const std::string link = dir.file("link.alb");
    ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
    OpenedAlbum opened(link);
    ASSERT_EQ(opened.result, kAlbumOk);
    edit(*opened.album);
    const AlbumSnapshot edited = snapshotOf(*opened.album);
    EXPECT_EQ(opened.album->save(0, link.c_str(), 0), kAlbumOk);
    opened.album.reset();
    EXPECT_EQ(snapshotOfFile(link, nullptr), edited);
    EXPECT_EQ(directoryEntries(dir.path()), (std::vector<std::string>{"link.alb", "trip.alb"}));
}

// The album's file replaced or rewritten by another program after the album
// read it: the save fails with 4, the other program's file stays as it is
// under the name, and nothing is left beside it.
TEST_F(SaveRaceTest, AlbumChangedByAnotherProgramIsNotSavedOver) {
    enum class Change { MovedOver, WrittenInPlace, Removed };
    struct Case {
        const char* what;
        Change change;
        bool merge;
    };
    const std::vector<Case> cases = {
        {"another file moved over it, save", Change::MovedOver, false},
        {"another file moved over it, saveMerge", Change::MovedOver, true},
        {"written in place, save", Change::WrittenInPlace, false},
        {"written in place, saveMerge", Change::WrittenInPlace, true},
        {"moved away, save", Change::Removed, false},
    };
    for (bool refused : {false, true}) {
        renameFlagsRefused = refused;
        for (const Case& c : cases) {
            SCOPED_TRACE(refused ? "no exchange or no-replace rename"
                                 : "exchange and no-replace rename");
            SCOPED_TRACE(c.what);
            dir.writeFile("trip.alb", original);
            OpenedAlbum opened(path);
            ASSERT_EQ(opened.result, kAlbumOk);
            edit(*opened.album);
            std::string theirs = kTheirs;
            inTheGap = [&](const char*) {
                switch (c.change) {
                    case Change::MovedOver:
                        dir.writeFile("other.alb", kTheirs);
                        ASSERT_EQ(::rename(dir.file("other.alb").c_str(), path.c_str()), 0);
                        break;
                    case Change::WrittenInPlace: {
                        // As cp writes a copy: the same file, truncated and refilled.
                        const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
                        ASSERT_GE(fd, 0);
                        ASSERT_EQ(::write(fd, kTheirs, sizeof kTheirs - 1),
                                  static_cast<ssize_t>(sizeof kTheirs - 1));
                        ::close(fd);
                        break;
                    }
                    case Change::Removed:
                        ASSERT_EQ(::rename(path.c_str(), dir.file("away.alb").c_str()), 0);
                        theirs = "";
                        break;
                }
            };
            const int result = c.merge ? opened.album->saveMerge(path.c_str(), 0, 0)
                                       : opened.album->save(0, path.c_str(), 0);
            EXPECT_FALSE(inTheGap);
            EXPECT_EQ(result, kAlbumWriteFailed);
            EXPECT_EQ(opened.album->getSaveCause(), FileCause::Changed);
            std::vector<std::string> expected = {"trip.alb"};
            if (c.change == Change::Removed) {
                expected = {"away.alb"};
                EXPECT_EQ(TempDir::readFile(dir.file("away.alb")), original);
            } else {
                EXPECT_EQ(TempDir::readFile(path), theirs);
            }
            EXPECT_EQ(directoryEntries(dir.path()), expected);
            EXPECT_EQ(opened.album->isModified(), 1);
            deleteFile(dir.file("away.alb").c_str());
        }
    }
    renameFlagsRefused = false;
}

// The path change's save meets another program's file moved over the
// album: nothing is written over it, and the host learns why.
TEST_F(SaveRaceTest, APathChangeNeverSavesOverAnotherProgramsFileAndSaysWhy) {
    inTheGap = [&](const char*) {
        dir.writeFile("other.alb", kTheirs);
        ASSERT_EQ(::rename(dir.file("other.alb").c_str(), path.c_str()), 0);
    };
    std::vector<char> from = {'/', 'o', 'l', 'd', '\0'}, to = {'/', 'n', 'e', 'w', '\0'};
    std::vector<char> album(path.begin(), path.end());
    album.push_back('\0');
    int result = -1;
    CHANGEALBUMPATHS(from.data(), to.data(), album.data(), 0, &result);
    EXPECT_FALSE(inTheGap);  // the race ran
    EXPECT_EQ(result, kAlbumWriteFailed);
    EXPECT_EQ(lastPathChangeSaveCause(nullptr), FileCause::Changed);
    EXPECT_EQ(TempDir::readFile(path), kTheirs);
    EXPECT_EQ(directoryEntries(dir.path()), (std::vector<std::string>{"trip.alb"}));
}

// Whatever lies under the temporary name beforehand is never written
// through. A plain file of this user that nobody holds was left by a
// crash: it goes and the save succeeds. Anything else stays and the save
// fails with its cause.
TEST_F(SaveRaceTest, WhatLiesUnderTheTemporaryNameIsNeverWrittenThrough) {
    const std::string temp = dir.file(kTemp);
    const std::string victim = dir.file("victim.txt");
    enum class Plant { Leftover, HardLink, SymbolicLink, Folder, Fifo, OtherUsersFile };
    struct Case {
        const char* what;
        Plant plant;
        int result;
        FileCause cause;
    };
    const std::vector<Case> cases = {
        {"left by a crash", Plant::Leftover, kAlbumOk, FileCause::None},
        {"a hard link to another file", Plant::HardLink, kAlbumOk, FileCause::None},
        {"a symbolic link", Plant::SymbolicLink, kAlbumWriteFailed,
         FileCause::TemporarySymbolicLink},
        {"a folder", Plant::Folder, kAlbumWriteFailed, FileCause::TemporaryFolder},
        {"a FIFO", Plant::Fifo, kAlbumWriteFailed, FileCause::TemporaryFifo},
        {"another user's file", Plant::OtherUsersFile, kAlbumWriteFailed,
         FileCause::TemporaryOtherUser},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dir.writeFile("trip.alb", original);
        dir.writeFile("victim.txt", "the victim's bytes");
        switch (c.plant) {
            case Plant::Leftover:
                dir.writeFile(kTemp, "half an album");
                break;
            case Plant::HardLink:
                ASSERT_EQ(::link(victim.c_str(), temp.c_str()), 0);
                break;
            case Plant::SymbolicLink:
                ASSERT_EQ(::symlink(victim.c_str(), temp.c_str()), 0);
                break;
            case Plant::Folder:
                ASSERT_EQ(::mkdir(temp.c_str(), 0755), 0);
                break;
            case Plant::Fifo:
                ASSERT_EQ(::mkfifo(temp.c_str(), 0600), 0);
                break;
            case Plant::OtherUsersFile:
                if (::geteuid() != 0) {
                    deleteFile(victim.c_str());
                    continue;  // only root can make a file of another user
                }
                dir.writeFile(kTemp, "planted");
                ASSERT_EQ(::chown(temp.c_str(), 65534, 65534), 0);
                ASSERT_EQ(::chmod(temp.c_str(), 0666), 0);
                break;
        }
        struct stat plantedBefore {};
        ::lstat(temp.c_str(), &plantedBefore);
        OpenedAlbum opened(path);
        ASSERT_EQ(opened.result, kAlbumOk);
        edit(*opened.album);
        const AlbumSnapshot edited = snapshotOf(*opened.album);
        EXPECT_EQ(opened.album->save(0, path.c_str(), 0), c.result);
        EXPECT_EQ(opened.album->getSaveCause(), c.cause);
        EXPECT_EQ(TempDir::readFile(victim), "the victim's bytes");
        if (c.result == kAlbumOk) {
            EXPECT_EQ(directoryEntries(dir.path()),
                      (std::vector<std::string>{"trip.alb", "victim.txt"}));
            opened.album.reset();
            EXPECT_EQ(snapshotOfFile(path, nullptr), edited);
        } else {
            EXPECT_EQ(TempDir::readFile(path), original);
            struct stat plantedAfter {};
            ASSERT_EQ(::lstat(temp.c_str(), &plantedAfter), 0);
            EXPECT_EQ(plantedAfter.st_ino, plantedBefore.st_ino);
            EXPECT_EQ(plantedAfter.st_uid, plantedBefore.st_uid);
            EXPECT_EQ(plantedAfter.st_mode, plantedBefore.st_mode);
            EXPECT_EQ(directoryEntries(dir.path()),
                      (std::vector<std::string>{kTemp, "trip.alb", "victim.txt"}));
        }
        opened.album.reset();
        if (c.plant == Plant::Folder) {
            ::rmdir(temp.c_str());
        } else {
            deleteFile(temp.c_str());
        }
        deleteFile(victim.c_str());
    }
}

// The temporary file is readable by its owner alone while it is written,
// and takes the replaced file's permissions (a new file: the usual ones)
// only when it is whole.
TEST_F(SaveRaceTest, TemporaryFileIsPrivateUntilItTakesTheTargetsPermissions) {
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    const mode_t mask = ::umask(022);
    struct Case {
        const char* what;
        std::string target;
        mode_t expected;
    };
    const std::vector<Case> cases = {
        {"own file, 0644", path, 0644},
        {"a new name", dir.file("fresh.alb"), 0644},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenedAlbum opened(path);
        ASSERT_EQ(opened.result, kAlbumOk);
        mode_t whileWritten = 0;
        inTheGap = [&](const char* temp) {
            struct stat st;
            if (::stat(temp, &st) == 0) whileWritten = st.st_mode & 07777;
        };
        ASSERT_EQ(opened.album->save(0, c.target.c_str(), 0), kAlbumOk);
        EXPECT_EQ(whileWritten, 0600u);
        struct stat st;
        ASSERT_EQ(::stat(c.target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.expected);
    }
    ::umask(mask);
    if (::geteuid() == 0) {
        // Root keeps the owner of the album it saves.
        ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
        OpenedAlbum opened(path);
        ASSERT_EQ(opened.result, kAlbumOk);
        ASSERT_EQ(opened.album->save(0, path.c_str(), 0), kAlbumOk);
        struct stat st;
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
    }
}

// Each failing system call of a save names its cause; the old album keeps
// its bytes and nothing is left.
TEST_F(SaveRaceTest, FailedSaveNamesItsCause) {
    struct Case {
        const char* what;
        FaultKind kind;
        int error;
        FileCause cause;
    };
    const std::vector<Case> cases = {
        {"disk full while writing", FaultKind::Write, ENOSPC, FileCause::DiskFull},
        {"quota exceeded at the sync", FaultKind::Sync, EDQUOT, FileCause::DiskFull},
        {"read-only file system", FaultKind::Open, EROFS, FileCause::ReadOnly},
        {"folder not writable", FaultKind::Open, EACCES, FileCause::ReadOnly},
        {"rename failing", FaultKind::Rename, EIO, FileCause::Other},
    };
    for (const Case& c : cases) {
        for (bool merge : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (merge ? ", saveMerge" : ", save"));
            OpenedAlbum opened(path);
            ASSERT_EQ(opened.result, kAlbumOk);
            edit(*opened.album);
            armFault(c.kind, 1, c.error);
            const int result = merge ? opened.album->saveMerge(path.c_str(), 0, 0)
                                     : opened.album->save(0, path.c_str(), 0);
            disarmFaults();
            EXPECT_EQ(result, kAlbumWriteFailed);
            EXPECT_EQ(opened.album->getSaveCause(), c.cause);
            EXPECT_EQ(opened.album->getSaveError(), c.error);
            EXPECT_EQ(TempDir::readFile(path), original);
            EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{"trip.alb"});
            // The next save that succeeds forgets the cause.
            EXPECT_EQ(opened.album->save(0, path.c_str(), 0), kAlbumOk);
            EXPECT_EQ(opened.album->getSaveCause(), FileCause::None);
            dir.writeFile("trip.alb", original);
        }
    }
}

// A small file system mounted for the test (root only): a save that does
// not fit fails with DiskFull and keeps the old album; a read-only mount
// refuses with ReadOnly.
TEST_F(SaveRaceTest, FullAndReadOnlyFileSystems) {
    const SmallFileSystem small(dir.subdir("small"));
    if (!small.mounted()) GTEST_SKIP() << "cannot mount a small file system here";
    const std::string& mount = small.path();

    // About 300 KB: the old album fits, old and new together do not.
    const std::string album = mount + "/full.alb";
    ASSERT_TRUE(writeAlbumFile(album, largeAlbumSpec(4000)));
    const std::string bytes = TempDir::readFile(album);
    ASSERT_GT(bytes.size(), 256u * 1024);
    ASSERT_LT(bytes.size(), 512u * 1024);
    {
        OpenedAlbum opened(album);
        ASSERT_EQ(opened.result, kAlbumOk);
        edit(*opened.album);
        EXPECT_EQ(opened.album->save(0, album.c_str(), 0), kAlbumWriteFailed);
        EXPECT_EQ(opened.album->getSaveCause(), FileCause::DiskFull);
        EXPECT_EQ(TempDir::readFile(album), bytes);
        EXPECT_EQ(directoryEntries(mount), std::vector<std::string>{"full.alb"});
    }
    ASSERT_EQ(::mount(nullptr, mount.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    OpenedAlbum opened(album);
    ASSERT_EQ(opened.result, kAlbumOk);
    EXPECT_EQ(opened.album->isWritable(), 0);
    EXPECT_EQ(opened.album->save(0, (mount + "/copy.alb").c_str(), 0), kAlbumNotWritable);
    EXPECT_EQ(opened.album->getSaveCause(), FileCause::ReadOnly);
    EXPECT_EQ(opened.album->getSaveError(), EROFS);
    EXPECT_EQ(directoryEntries(mount), std::vector<std::string>{"full.alb"});
}

}  // namespace
