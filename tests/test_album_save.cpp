/*
 * Saves albums to real files in a temporary directory and checks what lands on disk, what the
 * album remembers and what a failure leaves behind. The fixture writes a sample album and keeps
 * its bytes; a test opens it, often edits it, saves it, and compares snapshots of the album in
 * memory with snapshots read back from a file. A hook on file opening records paths through a
 * global pointer, which shows if and where a temporary file was opened. Hook, cursor sink, save
 * wait and faults outlast a single test, so SetUp and TearDown put them back.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "album/album.h"
#include "album/album_view.h"
#include "group/group.h"
#include "platform/objects/can.h"
#include "platform/objects/item.h"
#include "platform/objects/strdict.h"
#include "platform/objects/tab.h"
#include "platform/system/faults.h"
#include "platform/system/fileops.h"
#include "platform/system/istream.h"
#include "platform/system/savefolder.h"
#include "platform/system/winapi.h"
#include "support/album_files.h"
#include "support/album_snapshot.h"
#include "support/temp_dir.h"

namespace {

constexpr char kTemp[] = "CPVER10.TMP";

// What the test hook saw while a save ran.
struct OpenLog {
    std::vector<std::string> paths;    // every IStream::open
    std::string target;                // a file whose existence is noted ...
    bool targetExistedAtTemp = false;  // ... when the temporary file opened
};
// The hook takes no context argument, so it finds the running test's log through this pointer. It
// points into the fixture and must be null again before the fixture goes.
OpenLog* openLog = nullptr;

// Matches the ending only, so a path with a slash, a backslash or no directory at all counts
// alike.
bool endsWithTemp(const std::string& path) {
    // sizeof counts the closing null: 12 for a name of 11 characters, hence the - 1. The length
    // test must come first, since a shorter path would make the subtraction wrap and compare
    // throw. "/t/CPVER10.TMP" has 14 characters and is compared from position 3.
    return path.size() >= sizeof kTemp - 1 &&
           path.compare(path.size() - (sizeof kTemp - 1), sizeof kTemp - 1, kTemp) == 0;
}

void logOpen(const char* path) {
    if (openLog == nullptr) return;
    openLog->paths.emplace_back(path);
    // Looked up at the very moment the temporary file opens; if it opens more than once, the last
    // answer stands.
    if (endsWithTemp(path) && !openLog->target.empty())
        openLog->targetExistedAtTemp = fileExists(openLog->target.c_str());
}

// Keeps order and repeats, so comparing the result with a one-element list also proves that the
// temporary file was opened just once.
std::vector<std::string> tempPathsIn(const OpenLog& log) {
    std::vector<std::string> temps;
    for (const std::string& p : log.paths)
        if (endsWithTemp(p)) temps.push_back(p);
    return temps;
}

// Restores the working directory on every way out.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::string& dir) {
        char buffer[kPathCapacity];
        // If the current directory can't be read, previous_ stays empty and the next line doesn't
        // call chdir, so the process never moves to where it can't come back from. The constructor
        // doesn't report this; callers have to check entered().
        if (::getcwd(buffer, sizeof buffer) != nullptr) previous_ = buffer;
        entered_ = !previous_.empty() && ::chdir(dir.c_str()) == 0;
    }
    ~WorkingDirectory() {
        // A destructor can't return a failure, and relative paths in later tests would resolve
        // against the wrong directory, so the run stops here.
        if (entered_ && ::chdir(previous_.c_str()) != 0) std::abort();
    }
    bool entered() const { return entered_; }

private:
    std::string previous_;
    bool entered_ = false;
};

class AlbumSaveTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A test that ended early at an ASSERT may have left a fault armed, and it would strike
        // the writing of the sample album below.
        disarmFaults();
        // Saves that find the temporary file held give up soon.
        setSaveWait(100);
        path = dir.file("trip.alb");
        ASSERT_TRUE(writeAlbumFile(path, sampleAlbumSpec()));
        original = TempDir::readFile(path);
    }
    void TearDown() override {
        setSaveWait(-1);
        setOpenGapHook(nullptr);
        // TearDown runs before the fixture's members are destroyed, so the pointer is dropped
        // while log still exists.
        openLog = nullptr;
        // The cursor test's sink captures a local vector by reference, and that vector is gone
        // once the test body has ended.
        setCursorSink(nullptr);
    }

    std::unique_ptr<OpenedAlbum> open(const std::string& file) {
        auto opened = std::make_unique<OpenedAlbum>(file);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and so works only in
        // functions returning void. A failed read is reported, but the caller still gets the
        // album.
        EXPECT_EQ(opened->result, kAlbumOk);
        return opened;
    }
    // Opened while another reader holds the file, so only read-only.
    std::unique_ptr<OpenedAlbum> openReadOnly(const std::string& file) {
        // Lives only until this function returns. The tests expect the album to stay read-only
        // afterwards, so what counts is who holds the file while the album is being opened.
        IStream reader;
        reader.open(file.c_str(), kOpenReadOnly);
        EXPECT_FALSE(reader.fail());
        auto opened = open(file);
        EXPECT_EQ(opened->album->isWritable(), 0);
        return opened;
    }
    // Changes the album in memory so that a saved file differs from the old.
    static void edit(TAlbum& album) {
        auto* tab = static_cast<TTab*>(album.getGroup()->getCan()->at(0));
        static_cast<TItem*>(tab->getCan()->at(1))->setCaption("A seal, newly captioned");
        // Raises the flag by hand, so that the checks that save clears it and saveMerge keeps it
        // have something to see. The lines above need a first tab with at least two pictures.
        album.modified(1);
    }
    // Recording starts with this call, so opens made earlier in a test don't show. The log is not
    // emptied here; loops assign a new OpenLog first. With an empty target the existence check is
    // skipped.
    void logOpens(const std::string& target = "") {
        log.target = target;
        openLog = &log;
        setOpenGapHook(logOpen);
    }

    TempDir dir{"save"};
    std::string path;
    std::string original;
    OpenLog log;
};

TEST_F(AlbumSaveTest, SaveOverItsOwnFileKeepsEverythingTheAlbumHolds) {
    auto opened = open(path);
    TAlbum& album = *opened->album;
    const AlbumSnapshot asRead = snapshotOf(album);
    ASSERT_EQ(asRead.tabs.size(), 5u);
    EXPECT_EQ(asRead.currentTab, 3);
    // The group takes the first tab's current picture, as it reads them.
    EXPECT_EQ(asRead.currentPictureTab, 0);
    EXPECT_EQ(asRead.currentPicture, 2);
    EXPECT_EQ(asRead.foundTab, 4);
    // Copies: the header's fields are packed.
    const std::int16_t version = album.getHeader().version;
    const std::uint32_t reserved3 = album.getHeader().reserved3;
    EXPECT_EQ(version, 31);
    EXPECT_EQ(reserved3, 0x89ABCDEFu);

    edit(album);
    // Taken after the edit and before the save, so it holds what the file must contain.
    const AlbumSnapshot saved = snapshotOf(album);
    EXPECT_EQ(album.save(0, path.c_str(), 0), kAlbumOk);
    EXPECT_EQ(album.isModified(), 0);
    EXPECT_EQ(album.isWritable(), 1);
    EXPECT_STREQ(album.getPath(), path.c_str());
    EXPECT_TRUE(album.getStream()->isOpen());
    EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{"trip.alb"});
    EXPECT_NE(TempDir::readFile(path), original);

    int result = -1;
    const AlbumSnapshot reread = snapshotOfFile(path, &result);
    EXPECT_EQ(result, kAlbumOk);
    EXPECT_EQ(reread, saved);
    // The older signature is written as the current one, the rest as read.
    const std::string bytes = TempDir::readFile(path);
    EXPECT_EQ(bytes.substr(0, 22), "Zembrik Album v1.02   ");
    // The first 22 of these 70 bytes are the signature just checked, so the snapshot taken before
    // the save must already carry the current one. The other 48 must match the header as held in
    // memory.
    EXPECT_EQ(bytes.substr(0, 70), saved.header);
}

TEST_F(AlbumSaveTest, SavedAlbumReadsItsTextsFromTheNewFile) {
    auto opened = open(path);
    TAlbum& album = *opened->album;
    album.freeResources();  // every text is left in the file
    const AlbumSnapshot before = snapshotOf(album);
    // The snapshot had to fetch the texts, so they are released again; the save then has to copy
    // them from the old file rather than from memory.
    album.freeResources();

    const std::string moved = dir.file("moved.alb");
    ASSERT_EQ(album.save(0, moved.c_str(), 0), kAlbumOk);
    // The old file is no longer the album's: spoil it.
    dir.writeFile("trip.alb", std::string(original.size(), 'x'));
    // Texts still in memory would hide a stream left on the old file. Once they are dropped, the
    // next snapshot has to read them from the album's file, and the spoiled one holds nothing but
    // x.
    album.freeResources();
    EXPECT_EQ(snapshotOf(album), before);
    EXPECT_EQ(snapshotOfFile(moved, nullptr), before);

    // Now the texts lie only in the file about to be replaced, so the old file must stay readable
    // until the new one is complete.
    album.freeResources();
    ASSERT_EQ(album.save(0, moved.c_str(), 0), kAlbumOk);
    EXPECT_EQ(snapshotOfFile(moved, nullptr), before);
}

TEST_F(AlbumSaveTest, NullPathAnswersWhetherTheAlbumMaySaveItself) {
    {
        auto opened = open(path);
        EXPECT_EQ(opened->album->save(0, nullptr, 1), kAlbumOk);
        EXPECT_EQ(opened->album->isModified(), 0);
    }
    // The first album was destroyed with its block, so the reader inside openReadOnly is the only
    // other holder of the file.
    auto opened = openReadOnly(path);
    logOpens();
    EXPECT_EQ(opened->album->save(0, nullptr, 1), kAlbumNotWritable);
    // The 1 asks for the target to be deleted on failure. The target here is the album's own file,
    // and a refusal must leave it in place.
    EXPECT_EQ(opened->album->save(0, path.c_str(), 1), kAlbumNotWritable);
    // The refusal comes before any file is opened, not even to probe the target.
    EXPECT_TRUE(log.paths.empty());
    EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{"trip.alb"});
    EXPECT_EQ(TempDir::readFile(path), original);
    EXPECT_EQ(opened->album->isWritable(), 0);
}

TEST_F(AlbumSaveTest, SaveUnderANewNameMovesPathAndStream) {
    auto opened = open(path);
    TAlbum& album = *opened->album;
    edit(album);
    const AlbumSnapshot saved = snapshotOf(album);
    const std::string copy = dir.file("copy.alb");
    logOpens(copy);

    ASSERT_EQ(album.save(0, copy.c_str(), 0), kAlbumOk);
    // The name stays free until the whole new file takes it.
    EXPECT_FALSE(log.targetExistedAtTemp);
    EXPECT_EQ(TempDir::readFile(path), original);
    EXPECT_STREQ(album.getPath(), copy.c_str());
    EXPECT_EQ(album.isModified(), 0);
    EXPECT_EQ(directoryEntries(dir.path()), (std::vector<std::string>{"copy.alb", "trip.alb"}));

    // The old file is free, the new one is held (deny-write).
    IStream other;
    other.open(path.c_str(), kOpenReadWrite);
    EXPECT_FALSE(other.fail());
    other.close();
    // One stream serves both opens. Its state is cleared in between, so the failure expected next
    // can only come from the second open.
    other.clear();
    other.open(copy.c_str(), kOpenReadWrite);
    EXPECT_TRUE(other.fail());
    other.close();
    other.clear();

    EXPECT_EQ(snapshotOfFile(copy, nullptr), saved);
}

TEST_F(AlbumSaveTest, ReadOnlyAlbumSavedUnderANewNameBecomesWritable) {
    auto opened = openReadOnly(path);
    TAlbum& album = *opened->album;
    const AlbumSnapshot before = snapshotOf(album);
    const std::string copy = dir.file("writable.alb");
    ASSERT_EQ(album.save(0, copy.c_str(), 0), kAlbumOk);
    EXPECT_EQ(album.isWritable(), 1);
    // With a null path save writes nothing and only answers, so this asks whether the flag gained
    // by the first save really lets the album save itself.
    EXPECT_EQ(album.save(0, nullptr, 0), kAlbumOk);
    edit(album);
    const AlbumSnapshot edited = snapshotOf(album);
    EXPECT_EQ(album.save(0, copy.c_str(), 0), kAlbumOk);
    EXPECT_EQ(snapshotOfFile(copy, nullptr), edited);
    EXPECT_EQ(snapshotOfFile(path, nullptr), before);
}

TEST_F(AlbumSaveTest, PathDifferingOnlyInLetterCaseIsANewName) {
    auto opened = open(path);
    const std::string upper = dir.file("TRIP.ALB");
    logOpens(upper);
    ASSERT_EQ(opened->album->save(0, upper.c_str(), 0), kAlbumOk);
    EXPECT_FALSE(log.targetExistedAtTemp);
    EXPECT_STREQ(opened->album->getPath(), upper.c_str());
    EXPECT_EQ(TempDir::readFile(path), original);
    // Both names can stand side by side only on a file system that tells letter case apart; this
    // test depends on one.
    EXPECT_EQ(directoryEntries(dir.path()), (std::vector<std::string>{"TRIP.ALB", "trip.alb"}));
}

TEST_F(AlbumSaveTest, TemporaryFileLiesInTheTargetsDirectory) {
    const std::string sub = dir.subdir("sub");
    struct Case {
        std::string target;
        std::string temp;
    };
    // The temporary path is the target up to its last separator, with the name added. A backslash
    // counts as a separator and is kept as written; without any separator the file goes to the
    // working directory.
    const std::vector<Case> cases = {
        {sub + "/inner.alb", sub + "/CPVER10.TMP"},
        {dir.path() + "/sub\\back.alb", dir.path() + "/sub\\CPVER10.TMP"},
        {"bare.alb", "CPVER10.TMP"},
    };
    // The bare name needs a known working directory. Being a local, the guard leaves the directory
    // before the fixture's dir is destroyed.
    WorkingDirectory cwd(dir.path());
    ASSERT_TRUE(cwd.entered());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        auto opened = open(path);
        // Emptied after the open, because from the second round on the hook is already in place
        // and logs that open as well.
        log = OpenLog{};
        logOpens();
        ASSERT_EQ(opened->album->save(0, c.target.c_str(), 0), kAlbumOk);
        EXPECT_EQ(tempPathsIn(log), std::vector<std::string>{c.temp});
        EXPECT_FALSE(fileExists(c.temp.c_str()));
        EXPECT_EQ(snapshotOfFile(c.target, nullptr), snapshotOfFile(path, nullptr));
    }
    EXPECT_TRUE(fileExists((dir.path() + "/bare.alb").c_str()));
}

// A save fails because another save holds the temporary file, or because
// writing it fails. Only a file the save made itself may go.
TEST_F(AlbumSaveTest, FailedSaveDeletesOnlyAFileItMadeItself) {
    const std::string held = dir.file(kTemp);
    enum class Failure { TempHeld, WriteFails };
    struct Case {
        const char* name;
        bool present;  // the target holds data before the save
        int deleteOnFailure;
        Failure failure;
        bool expectFile;
    };
    const std::vector<Case> cases = {
        {"new.alb", false, 1, Failure::TempHeld, false},
        // Finding the temporary file held, the save leaves no trace at all.
        {"new.alb", false, 0, Failure::TempHeld, false},
        // Nothing is made under a new name before the whole album is.
        {"new.alb", false, 1, Failure::WriteFails, false},
        {"new.alb", false, 0, Failure::WriteFails, false},
        {"other.alb", true, 1, Failure::TempHeld, true},
        {"other.alb", true, 1, Failure::WriteFails, true},
        {"trip.alb", true, 1, Failure::TempHeld, true},
        {"trip.alb", true, 1, Failure::WriteFails, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " delete " + std::to_string(c.deleteOnFailure) +
                     (c.failure == Failure::TempHeld ? " held" : " write"));
        const std::string target = dir.file(c.name);
        // The rounds share one directory, so a foreign target is first brought to the state its
        // case names. The trip.alb cases skip this, as their target is the album itself.
        if (target != path) {
            deleteFile(target.c_str());
            if (c.present) dir.writeFile(c.name, "someone else's data");
        }
        const std::string before = TempDir::readFile(target);
        // Read anew in each round, because the good save that ends a round rewrites trip.alb.
        const std::string album = TempDir::readFile(path);
        auto opened = open(path);

        IStream other;
        if (c.failure == Failure::TempHeld) {
            other.open(held.c_str(), kOpenCreate);
            ASSERT_FALSE(other.fail());
            other.write("held", 4);
            // Pushes the four bytes into the file while the stream stays open, since they are read
            // back by path below.
            ASSERT_EQ(other.sync(), 0);
        } else {
            // Armed only after the files are laid out and the album is open, so that the fault
            // falls on the save.
            armFault(FaultKind::Write, 1);
        }

        EXPECT_EQ(opened->album->save(0, target.c_str(), c.deleteOnFailure), kAlbumWriteFailed);
        // Must come before the save at the end of the round, which has to succeed.
        disarmFaults();
        EXPECT_EQ(fileExists(target.c_str()), c.expectFile);
        if (c.expectFile) {
            EXPECT_EQ(TempDir::readFile(target), before);
        }
        EXPECT_EQ(TempDir::readFile(path), album);
        if (c.failure == Failure::TempHeld) {
            EXPECT_EQ(TempDir::readFile(held), "held");  // the other save's file is left alone
        } else {
            EXPECT_FALSE(fileExists(held.c_str()));
        }
        EXPECT_STREQ(opened->album->getPath(), path.c_str());
        other.close();

        // Once free, the album saves again.
        EXPECT_EQ(opened->album->save(0, path.c_str(), 0), kAlbumOk);
        // In the held rounds this also shows that a good save clears away whatever the other
        // stream left under the temporary name.
        EXPECT_FALSE(fileExists(held.c_str()));
    }
}

TEST_F(AlbumSaveTest, ReplacedFileKeepsItsPermissions) {
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    const std::string shared = dir.file("shared.alb");
    dir.writeFile("shared.alb", "to be replaced");
    ASSERT_EQ(::chmod(shared.c_str(), 0640), 0);
    auto opened = open(path);
    ASSERT_EQ(opened->album->save(0, path.c_str(), 0), kAlbumOk);
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type and keeps the permission bits: a regular file's 0100600 becomes
    // 0600.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(opened->album->save(0, shared.c_str(), 0), kAlbumOk);
    ASSERT_EQ(::stat(shared.c_str(), &st), 0);
    // The mode comes from the file being replaced, not from the album's former file, which would
    // give 0600.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(AlbumSaveTest, TargetsThatCannotBeWrittenAreRefusedWithoutTouchingAnything) {
    const std::string busy = dir.file("busy.alb");
    ASSERT_TRUE(writeAlbumFile(busy, sampleAlbumSpec()));
    OpenedAlbum holder(busy);  // keeps its file locked
    const std::string busyBytes = TempDir::readFile(busy);
    dir.subdir("folder.alb");
    dir.writeFile(kTemp, "left from a crash");
    // With its separator the directory part takes 4088 bytes: the target
    // fits, the temporary path does not.
    std::string longDir = dir.path();
    while (longDir.size() < 4087) longDir += "/abcdefgh";
    // The loop adds nine characters at a time and can overshoot by up to eight; the cut gives
    // exactly 4087. "/x.alb" then makes a target of 4093 characters, while "/CPVER10.TMP" makes
    // 4099. The last case's target has 4132.
    longDir.resize(4087);
    // The cut may fall right after a slash, and adding "/x.alb" would then double it. Replacing
    // the character keeps the length.
    if (longDir.back() == '/') longDir.back() = 'z';
    struct Case {
        const char* what;
        std::string target;
    };
    const std::vector<Case> cases = {
        {"missing directory", dir.file("nowhere/x.alb")},
        {"a directory", dir.file("folder.alb")},
        {"an album held by another", busy},
        {"the temporary file's own name", dir.file(kTemp)},
        {"an empty name", ""},
        {"temporary path too long", longDir + "/x.alb"},
        {"target too long", longDir + "/" + std::string(40, 'y') + ".alb"},
    };
    auto opened = open(path);
    const std::vector<std::string> entries = directoryEntries(dir.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log = OpenLog{};
        logOpens();
        EXPECT_EQ(opened->album->save(0, c.target.c_str(), 1), kAlbumNotWritable);
        // Only temporary paths must be missing, so a save may still open the target to probe it.
        // Where the target is the temporary name itself, even that probe is ruled out.
        EXPECT_TRUE(tempPathsIn(log).empty());
        EXPECT_EQ(directoryEntries(dir.path()), entries);
    }
    EXPECT_EQ(TempDir::readFile(busy), busyBytes);
    EXPECT_EQ(TempDir::readFile(dir.file(kTemp)), "left from a crash");
    EXPECT_EQ(TempDir::readFile(path), original);
    EXPECT_STREQ(opened->album->getPath(), path.c_str());
    // The leftover temporary file still lies in the directory, so this also shows that a file
    // nobody holds doesn't block a save.
    EXPECT_EQ(opened->album->save(0, path.c_str(), 0), kAlbumOk);
}

TEST_F(AlbumSaveTest, SaveShowsTheWaitCursorAndRestoresThePreviousOne) {
    auto opened = open(path);
    std::vector<HCURSOR> shown;
    const HCURSOR arrow = LoadCursor(0, IDC_ARROW);
    const HCURSOR wait = LoadCursor(0, IDC_WAIT);
    SetCursor(arrow);
    // Set after the album is open and the arrow is shown, so that only cursor changes made by the
    // saves are recorded.
    setCursorSink([&](HCURSOR c) { shown.push_back(c); });
    EXPECT_EQ(opened->album->save(0, nullptr, 0), kAlbumOk);
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(opened->album->save(0, path.c_str(), 0), kAlbumOk);
    EXPECT_EQ(shown, (std::vector<HCURSOR>{wait, arrow}));
    shown.clear();
    EXPECT_EQ(opened->album->saveMerge(path.c_str(), 0, 0), kAlbumOk);
    EXPECT_TRUE(shown.empty());
}

TEST_F(AlbumSaveTest, SaveMergeWithANullPathOnlyClearsTheWritableFlag) {
    auto opened = open(path);
    logOpens();
    EXPECT_EQ(opened->album->saveMerge(nullptr, 0, 0), kAlbumOk);
    EXPECT_EQ(opened->album->isWritable(), 0);
    // The null path above succeeded yet took the album's right to save itself, whereas save with a
    // null path leaves that flag alone.
    EXPECT_EQ(opened->album->save(0, nullptr, 0), kAlbumNotWritable);
    EXPECT_TRUE(log.paths.empty());
    EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{"trip.alb"});
}

TEST_F(AlbumSaveTest, SaveMergeKeepsPathAndModifiedFlagAndReopensOnlyWhenAsked) {
    for (int keepClosed : {0, 1}) {
        SCOPED_TRACE(keepClosed);
        auto opened = open(path);
        TAlbum& album = *opened->album;
        edit(album);
        const AlbumSnapshot saved = snapshotOf(album);
        const std::string target = dir.file("merged" + std::to_string(keepClosed) + ".alb");
        ASSERT_EQ(album.saveMerge(target.c_str(), 0, keepClosed), kAlbumOk);
        // Path and stream part ways here: the path still names trip.alb while, with keepClosed 0,
        // the stream reads merged0.alb. A plain save moves both and clears the modified flag.
        EXPECT_STREQ(album.getPath(), path.c_str());
        EXPECT_EQ(album.isModified(), 1);
        EXPECT_EQ(album.isWritable(), 1);
        EXPECT_EQ(album.getStream()->isOpen(), keepClosed == 0);
        EXPECT_FALSE(fileExists(dir.file(kTemp).c_str()));
        if (keepClosed == 0) {
            // Open on the new file: it is held, and the texts come from it.
            IStream other;
            other.open(target.c_str(), kOpenReadWrite);
            EXPECT_TRUE(other.fail());
            album.freeResources();
            EXPECT_EQ(snapshotOf(album), saved);
        }
        EXPECT_EQ(snapshotOfFile(target, nullptr), saved);
    }
}

// The batch operations read albums in merge mode, where the dictionary keeps
// nothing in memory, and save them over their own file.
TEST_F(AlbumSaveTest, SaveMergeOfAnAlbumReadForMergingWritesEveryText) {
    const AlbumSnapshot expected = snapshotOfFile(path, nullptr);
    auto album = std::make_unique<TAlbum>(nullptr, path.c_str());
    ASSERT_EQ(album->read(path.c_str(), 0, 0, 1), kAlbumOk);
    ASSERT_EQ(album->saveMerge(path.c_str(), 0, 0), kAlbumOk);
    // The first call left the album open on the file it had just written, so the texts for this
    // one come from there. The closing call has to be last, as it leaves no open stream to read
    // from.
    ASSERT_EQ(album->saveMerge(path.c_str(), 0, 1), kAlbumOk);
    album.reset();
    EXPECT_EQ(snapshotOfFile(path, nullptr), expected);
}

TEST_F(AlbumSaveTest, FailedSaveMergeLeavesTheAlbumUsable) {
    auto opened = open(path);
    TAlbum& album = *opened->album;
    edit(album);
    const AlbumSnapshot saved = snapshotOf(album);
    // With the texts out of memory, the save after the failure can succeed only if the album still
    // reads from its old file.
    album.freeResources();
    {
        IStream other;
        other.open(dir.file(kTemp).c_str(), kOpenCreate);
        ASSERT_FALSE(other.fail());
        EXPECT_EQ(album.saveMerge(path.c_str(), 0, 0), kAlbumWriteFailed);
        EXPECT_EQ(TempDir::readFile(path), original);
        EXPECT_TRUE(album.getStream()->isOpen());
    }
    // The failed save must leave this file alone, as it belongs to the other stream, so the test
    // removes it itself.
    deleteFile(dir.file(kTemp).c_str());
    ASSERT_EQ(album.saveMerge(path.c_str(), 0, 1), kAlbumOk);
    EXPECT_EQ(snapshotOfFile(path, nullptr), saved);
}

TEST_F(AlbumSaveTest, NewAlbumWithoutAFileSavesUnderAName) {
    TempDir empty{"savenew"};
    const std::string target = empty.file("first.alb");
    // Declared before the album, which is given its address; locals are destroyed in reverse
    // order, so the view outlives the album.
    TAlbumView notebook;
    TAlbum album(&notebook, nullptr);
    notebook.setAlbum(&album);
    // Without a file, kAlbumNoPath is the expected answer and not a failure: the album takes a tab
    // and saves right after it.
    ASSERT_EQ(album.initialize(1, 0, 0), kAlbumNoPath);
    auto* tab = new TTab(1, "Only", album.getPStrDict(), album.getPBagMngr());
    ASSERT_EQ(album.addTab(tab, nullptr, 1), 1);
    const AlbumSnapshot made = snapshotOf(album);
    ASSERT_EQ(album.save(0, target.c_str(), 0), kAlbumOk);
    ASSERT_EQ(made.tabs.size(), 1u);
    const AlbumSnapshot reread = snapshotOfFile(target, nullptr);
    ASSERT_EQ(reread.tabs.size(), 1u);
    EXPECT_EQ(reread.tabs[0].name, "Only");
    EXPECT_EQ(directoryEntries(empty.path()), std::vector<std::string>{"first.alb"});
}

}  // namespace
