// Saving with failures injected into the file layer: every write, read, sync,
// open, close and rename of a save fails in turn.
#include <gtest/gtest.h>

#include <algorithm>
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

constexpr char kTemp[] = "CPVER10.TMP";

// Compares a file with the bytes expected, naming the first difference
// rather than printing megabytes.
::testing::AssertionResult holdsBytes(const std::string& path, const std::string& expected) {
    const std::string actual = TempDir::readFile(path);
    if (actual == expected) return ::testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    return ::testing::AssertionFailure()
           << path << " has " << actual.size() << " bytes, " << expected.size()
           << " expected; first difference at " << at;
}

const char* kindName(FaultKind kind) {
    switch (kind) {
        case FaultKind::Open:
            return "open";
        case FaultKind::Read:
            return "read";
        case FaultKind::Write:
            return "write";
        case FaultKind::Sync:
            return "sync";
        case FaultKind::Close:
            return "close";
        case FaultKind::Rename:
            return "rename";
        case FaultKind::Version:
            return "version";
        case FaultKind::Count:
            break;
    }
    return "?";
}

enum class Target { OwnPath, NewName, Merge };

const char* targetName(Target t) {
    switch (t) {
        case Target::OwnPath:
            return "own path";
        case Target::NewName:
            return "new name";
        case Target::Merge:
            return "saveMerge";
    }
    return "?";
}

class SaveFaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        disarmFaults();
        path = dir.file("big.alb");
        // Over one buffer of data, so that the save makes several writes.
        ASSERT_TRUE(writeAlbumFile(path, largeAlbumSpec(13000)));
        original = TempDir::readFile(path);
        ASSERT_GT(original.size(), IStream::kBufferSize);
        newName = dir.file("new.alb");
    }
    void TearDown() override { disarmFaults(); }

    // Changes a caption; the other texts stay in the file, so that the save
    // has to read them from there.
    static void edit(TAlbum& album) {
        auto* tab = static_cast<TTab*>(album.getGroup()->getCan()->at(2));
        static_cast<TItem*>(tab->getCan()->at(7))->setCaption("Changed before the save");
        album.modified(1);
        album.freeResources();
    }
    int saveTo(TAlbum& album, Target target) {
        switch (target) {
            case Target::OwnPath:
                return album.save(0, path.c_str(), 1);
            case Target::NewName:
                return album.save(0, newName.c_str(), 1);
            case Target::Merge:
                return album.saveMerge(path.c_str(), 0, 0);
        }
        return -1;
    }
    const std::string& savedPath(Target target) const {
        return target == Target::NewName ? newName : path;
    }
    // Puts the original file back, with nothing else beside it.
    void restore() {
        dir.writeFile("big.alb", original);
        deleteFile(newName.c_str());
        ASSERT_EQ(directoryEntries(dir.path()), std::vector<std::string>{"big.alb"});
    }
    // How many operations of each kind one save makes.
    std::vector<int> countOperations(Target target) {
        OpenedAlbum opened(path);
        EXPECT_EQ(opened.result, kAlbumOk);
        edit(*opened.album);
        disarmFaults();
        EXPECT_EQ(saveTo(*opened.album, target), kAlbumOk);
        std::vector<int> counts;
        for (int k = 0; k < static_cast<int>(FaultKind::Count); ++k)
            counts.push_back(faultCount(static_cast<FaultKind>(k)));
        return counts;
    }

    TempDir dir{"savefault"};
    std::string path;
    std::string newName;
    std::string original;
};

// Failures before the new file has taken the target's name: the save fails
// and leaves the old album exactly as it was.
TEST_F(SaveFaultTest, FailureBeforeTheReplaceLeavesTheOldAlbumByteIdentical) {
    for (Target target : {Target::OwnPath, Target::NewName, Target::Merge}) {
        const std::vector<int> counts = countOperations(target);
        restore();
        struct Fault {
            FaultKind kind;
            int nth;
        };
        std::vector<Fault> faults;
        for (FaultKind kind : {FaultKind::Write, FaultKind::Sync})
            for (int n = 1; n <= counts[static_cast<int>(kind)]; ++n) faults.push_back({kind, n});
        faults.push_back({FaultKind::Rename, 1});
        faults.push_back({FaultKind::Open, 1});  // the temporary file
        ASSERT_GE(counts[static_cast<int>(FaultKind::Write)], 2);
        ASSERT_EQ(counts[static_cast<int>(FaultKind::Sync)], 1);
        ASSERT_EQ(counts[static_cast<int>(FaultKind::Rename)], 1);

        for (const Fault& f : faults) {
            SCOPED_TRACE(std::string(targetName(target)) + ": " + kindName(f.kind) + " " +
                         std::to_string(f.nth));
            auto opened = std::make_unique<OpenedAlbum>(path);
            ASSERT_EQ(opened->result, kAlbumOk);
            TAlbum& album = *opened->album;
            edit(album);
            const AlbumSnapshot edited = snapshotOf(album);
            album.freeResources();

            disarmFaults();
            armFault(f.kind, f.nth);
            EXPECT_EQ(saveTo(album, target), kAlbumWriteFailed);
            disarmFaults();
            EXPECT_TRUE(holdsBytes(path, original));
            EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{"big.alb"});
            EXPECT_STREQ(album.getPath(), path.c_str());
            EXPECT_EQ(album.isModified(), 1);
            EXPECT_TRUE(album.getStream()->isOpen());

            // Once the fault is gone the album saves.
            EXPECT_EQ(saveTo(album, target), kAlbumOk);
            opened.reset();
            EXPECT_EQ(snapshotOfFile(savedPath(target), nullptr), edited);
            restore();
        }
    }
}

// The texts still in the old file cannot be read: the save fails before
// anything is replaced. Reads after the replace (the dictionary checking the
// new file) cannot fail it any more.
TEST_F(SaveFaultTest, FailingToReadTheOldTextsFailsTheSave) {
    for (Target target : {Target::OwnPath, Target::NewName, Target::Merge}) {
        const std::vector<int> counts = countOperations(target);
        restore();
        const int reads = counts[static_cast<int>(FaultKind::Read)];
        ASSERT_GE(reads, 2);
        // The first reads (of the old file) and the last (of the new one).
        std::vector<int> picks = {1, 2, reads - 1, reads};
        picks.erase(std::unique(picks.begin(), picks.end()), picks.end());
        int failed = 0;
        for (int n : picks) {
            SCOPED_TRACE(std::string(targetName(target)) + ": read " + std::to_string(n));
            auto opened = std::make_unique<OpenedAlbum>(path);
            ASSERT_EQ(opened->result, kAlbumOk);
            edit(*opened->album);
            const AlbumSnapshot edited = snapshotOf(*opened->album);
            opened->album->freeResources();
            disarmFaults();
            armFault(FaultKind::Read, n);
            const int result = saveTo(*opened->album, target);
            disarmFaults();
            EXPECT_FALSE(fileExists(dir.file(kTemp).c_str()));
            if (n == 1) {
                EXPECT_EQ(result, kAlbumWriteFailed);
            }
            if (result == kAlbumWriteFailed) {
                ++failed;
                EXPECT_TRUE(holdsBytes(path, original));
                EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{"big.alb"});
            } else {
                EXPECT_EQ(result, kAlbumOk);
                opened.reset();
                EXPECT_EQ(snapshotOfFile(savedPath(target), nullptr), edited);
            }
            opened.reset();
            restore();
        }
        EXPECT_GE(failed, 1);
        EXPECT_LT(failed, static_cast<int>(picks.size()));  // the last read is the new file's
    }
}

// Once the new file has been made durable and has taken the target's name
// the save has happened: a failing close cannot undo it, nor lose it.
TEST_F(SaveFaultTest, CloseFailingAfterTheReplaceKeepsTheNewAlbum) {
    for (Target target : {Target::OwnPath, Target::NewName, Target::Merge}) {
        const std::vector<int> counts = countOperations(target);
        restore();
        const int closes = counts[static_cast<int>(FaultKind::Close)];
        ASSERT_GE(closes, 2);  // the temporary file's and the old file's
        for (int n = 1; n <= closes; ++n) {
            SCOPED_TRACE(std::string(targetName(target)) + ": close " + std::to_string(n));
            auto opened = std::make_unique<OpenedAlbum>(path);
            ASSERT_EQ(opened->result, kAlbumOk);
            edit(*opened->album);
            const AlbumSnapshot edited = snapshotOf(*opened->album);
            opened->album->freeResources();
            disarmFaults();
            armFault(FaultKind::Close, n);
            const int result = saveTo(*opened->album, target);
            disarmFaults();
            EXPECT_EQ(result, kAlbumOk);
            EXPECT_FALSE(fileExists(dir.file(kTemp).c_str()));
            opened.reset();
            int read = -1;
            EXPECT_EQ(snapshotOfFile(savedPath(target), &read), edited);
            EXPECT_EQ(read, kAlbumOk);
            restore();
        }
    }
}

// The album file is replaced, but the album's stream does not open on it:
// not reported, and the album can still be saved, texts and all.
TEST_F(SaveFaultTest, ReopenFailureIsUnreportedAndTheAlbumStaysSaveable) {
    for (Target target : {Target::OwnPath, Target::NewName, Target::Merge}) {
        SCOPED_TRACE(targetName(target));
        const std::vector<int> counts = countOperations(target);
        restore();
        auto opened = std::make_unique<OpenedAlbum>(path);
        ASSERT_EQ(opened->result, kAlbumOk);
        TAlbum& album = *opened->album;
        edit(album);
        const AlbumSnapshot edited = snapshotOf(album);
        album.freeResources();

        disarmFaults();
        armFault(FaultKind::Open, counts[static_cast<int>(FaultKind::Open)]);  // the last one
        EXPECT_EQ(saveTo(album, target), kAlbumOk);
        disarmFaults();
        EXPECT_EQ(snapshotOfFile(savedPath(target), nullptr), edited);

        album.freeResources();
        EXPECT_EQ(snapshotOf(album), edited);
        const std::string again = dir.file("again.alb");
        ASSERT_EQ(album.save(0, again.c_str(), 0), kAlbumOk);
        album.freeResources();
        EXPECT_EQ(snapshotOf(album), edited);
        opened.reset();
        EXPECT_EQ(snapshotOfFile(again, nullptr), edited);
        deleteFile(again.c_str());
        restore();
    }
}

}  // namespace
