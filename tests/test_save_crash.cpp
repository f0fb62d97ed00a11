// Saving while processes die and compete: a saver killed at any moment
// leaves the old or the new album and whole earlier versions, and savers in one directory never
// write into each other's temporary file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "album/album.h"
#include "album/album_view.h"
#include "album/versions.h"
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
#include "support/temp_dir.h"

// Whether the file being renamed is still locked at that moment, seen
// from a descriptor of its own.
int renamesLocked = 0;
int renamesUnlocked = 0;
bool watchRenames = false;

void noteRename(const char* from) {
    if (watchRenames) {
        const int fd = ::open(from, O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
                ++renamesUnlocked;
                ::flock(fd, LOCK_UN);
            } else {
                ++renamesLocked;
            }
            ::close(fd);
        }
    }
}

// Every rename of this program passes here; the library's replace, its
// exchange and its no-replace rename do too.
extern "C" int rename(const char* from, const char* to) noexcept {
    noteRename(from);
    return ::renameat(AT_FDCWD, from, AT_FDCWD, to);
}
extern "C" int renameat2(int fromDir, const char* from, int toDir, const char* to,
                         unsigned flags) noexcept {
    noteRename(from);
    return static_cast<int>(::syscall(SYS_renameat2, fromDir, from, toDir, to, flags));
}

namespace {

constexpr char kTemp[] = "CPVER10.TMP";
constexpr char kOldCaption[] = "The caption before";
constexpr char kNewCaption[] = "The caption after";

TItem* markedPicture(TAlbum& album) {
    auto* tab = static_cast<TTab*>(album.getGroup()->getCan()->at(1));
    return static_cast<TItem*>(tab->getCan()->at(3));
}

std::string captionOf(TItem* item) {
    char text[256];
    return item->getCaption(text, sizeof text);
}

// Switches the marked picture between the two captions.
void toggle(TAlbum& album) {
    TItem* item = markedPicture(album);
    item->setCaption(captionOf(item) == kOldCaption ? kNewCaption : kOldCaption);
    album.modified(1);
}

// A process of its own; killed and reaped when the object goes.
class Child {
public:
    template <typename F>
    explicit Child(F body) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            out_ = fds[1];
            body(*this);
            ::_exit(0);
        }
        ::close(fds[1]);
        in_ = fds[0];
    }
    ~Child() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            wait();
        }
        if (in_ >= 0) ::close(in_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return pid_ > 0; }
    // In the child: one byte to the parent.
    void tell(char c) const {
        if (::write(out_, &c, 1) != 1) ::_exit(3);
    }
    // In the parent: the next byte, or 0 when the child has gone.
    char hear() const {
        char c = 0;
        ssize_t n;
        do {
            n = ::read(in_, &c, 1);
        } while (n < 0 && errno == EINTR);
        return n == 1 ? c : 0;
    }
    void kill() const { ::kill(pid_, SIGKILL); }
    // Reaps the child; its exit code, or -signal.
    int wait() {
        int status = 0;
        pid_t got;
        do {
            got = ::waitpid(pid_, &status, 0);
        } while (got < 0 && errno == EINTR);
        pid_ = -1;
        if (got < 0) return -1000;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
};

class SaveCrashTest : public ::testing::Test {
protected:
    void SetUp() override { disarmFaults(); }
    void TearDown() override {
        setOpenGapHook(nullptr);
        setSaveWait(-1);
    }

    // Writes an album whose marked picture carries the old caption and
    // returns the two snapshots a saved file may match.
    void makeAlbum(const std::string& file, int pictures, AlbumSnapshot& before,
                   AlbumSnapshot& after) {
        AlbumSpec spec = largeAlbumSpec(pictures);
        spec.tabs[1].pictures[3].caption = kOldCaption;
        ASSERT_TRUE(writeAlbumFile(file, spec));
        OpenedAlbum opened(file);
        ASSERT_EQ(opened.result, kAlbumOk);
        before = snapshotOf(*opened.album);
        toggle(*opened.album);
        after = snapshotOf(*opened.album);
    }

    TempDir dir{"savecrash"};
};

TEST_F(SaveCrashTest, SaverKilledAtAnyMomentLeavesTheOldOrTheNewAlbum) {
    const std::string path = dir.file("crash.alb");
    AlbumSnapshot before, after;
    makeAlbum(path, 8000, before, after);

    // How long one save takes here, to spread the kills over a few saves.
    std::chrono::microseconds saveTime{};
    {
        OpenedAlbum opened(path);
        ASSERT_EQ(opened.result, kAlbumOk);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(opened.album->save(0, path.c_str(), 0), kAlbumOk);
        saveTime = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - start);
    }

    std::mt19937 random(20240611);
    std::uniform_int_distribution<long> delay(0, 3 * saveTime.count() + 1000);
    constexpr int kKills = 60;
    int interrupted = 0;  // kills that left a temporary file behind
    for (int k = 0; k < kKills; ++k) {
        SCOPED_TRACE("kill " + std::to_string(k));
        Child saver([&](const Child& self) {
            OpenedAlbum opened(path);
            if (opened.result != kAlbumOk) ::_exit(1);
            self.tell('r');
            for (;;) {
                toggle(*opened.album);
                if (opened.album->save(0, path.c_str(), 0) != kAlbumOk) ::_exit(2);
            }
        });
        ASSERT_TRUE(saver.started());
        ASSERT_EQ(saver.hear(), 'r');
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        saver.kill();
        ASSERT_EQ(saver.wait(), -SIGKILL);

        if (fileExists(dir.file(kTemp).c_str())) ++interrupted;
        int result = -1;
        const AlbumSnapshot found = snapshotOfFile(path, &result);
        ASSERT_EQ(result, kAlbumOk);
        ASSERT_TRUE(found == before || found == after);
        // The versions folder holds whole versions only, with their notes.
        for (const versions::Version& v : versions::list(path)) ASSERT_FALSE(v.damaged) << v.file;
    }
    RecordProperty("kills_during_a_write", interrupted);
    const std::vector<versions::Version> kept = versions::list(path);
    EXPECT_FALSE(kept.empty());
    EXPECT_LE(kept.size(), std::size_t(versions::kDefaultKept));
    for (const versions::Version& v : kept) {
        SCOPED_TRACE(v.file);
        int result = -1;
        const AlbumSnapshot version = snapshotOfFile(v.file, &result);
        ASSERT_EQ(result, kAlbumOk);
        EXPECT_TRUE(version == before || version == after);
    }
}

// Making a file that did not exist, killed at any moment: an album made
// like `album new` makes one, and a batch merge into a missing target. The
// name holds nothing or the whole new album, never an empty or partial
// file; nothing but the temporary file is ever left, and the next save in
// the folder clears that.
TEST_F(SaveCrashTest, NewFileKilledAtAnyMomentIsAbsentOrWhole) {
    const std::string source = dir.file("source.alb");
    AlbumSnapshot sourceBefore, sourceAfter;
    makeAlbum(source, 3000, sourceBefore, sourceAfter);
    std::vector<char> sourceBuffer(source.begin(), source.end());
    sourceBuffer.push_back('\0');

    enum class Kind { NewAlbum, MergeIntoMissing };
    auto make = [&](Kind kind, const std::string& target) {
        if (kind == Kind::NewAlbum) {
            TAlbumView notebook;
            TAlbum album(&notebook, nullptr);
            notebook.setAlbum(&album);
            if (album.initialize(0, 0, 0) != kAlbumNoPath) return -1;
            return album.save(0, target.c_str(), 1);
        }
        std::vector<char> targetBuffer(target.begin(), target.end());
        targetBuffer.push_back('\0');
        char* sources[] = {sourceBuffer.data()};
        int code = -1;
        MERGEALBUMS(targetBuffer.data(), sources, 1, nullptr, 0, 0, &code);
        return code;
    };

    std::mt19937 random(20241222);
    for (Kind kind : {Kind::NewAlbum, Kind::MergeIntoMissing}) {
        SCOPED_TRACE(kind == Kind::NewAlbum ? "new album" : "merge into a missing target");
        // The whole result, and how long making it takes here.
        const std::string model = dir.file("model.alb");
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(make(kind, model), kAlbumOk);
        const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - start);
        int modelResult = -1;
        const AlbumSnapshot whole = snapshotOfFile(model, &modelResult);
        ASSERT_EQ(modelResult, kAlbumOk);
        deleteFile(model.c_str());

        std::uniform_int_distribution<long> delay(0, 2 * took.count() + 500);
        const std::string target = dir.file("made.alb");
        int made = 0;
        for (int k = 0; k < 40; ++k) {
            SCOPED_TRACE("kill " + std::to_string(k));
            Child maker([&](const Child& self) {
                self.tell('r');
                ::_exit(make(kind, target) == kAlbumOk ? 0 : 1);
            });
            ASSERT_TRUE(maker.started());
            ASSERT_EQ(maker.hear(), 'r');
            std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
            maker.kill();
            maker.wait();

            for (const std::string& name : directoryEntries(dir.path()))
                EXPECT_TRUE(name == "source.alb" || name == "made.alb" || name == kTemp) << name;
            if (fileExists(target.c_str())) {
                ++made;
                int result = -1;
                EXPECT_EQ(snapshotOfFile(target, &result), whole);
                EXPECT_EQ(result, kAlbumOk);
                deleteFile(target.c_str());
            }
        }
        RecordProperty(kind == Kind::NewAlbum ? "new_albums_made" : "merges_made", made);
    }
    EXPECT_EQ(snapshotOfFile(source, nullptr), sourceBefore);
    OpenedAlbum opened(source);
    ASSERT_EQ(opened.result, kAlbumOk);
    EXPECT_EQ(opened.album->save(0, source.c_str(), 0), kAlbumOk);
    EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{"source.alb"});
}

// Two processes saving their own album in one directory, over and over:
// each save waits for the other's and succeeds, and each album file always
// holds its own album.
TEST_F(SaveCrashTest, TwoProcessesSavingInOneDirectoryKeepBothAlbums) {
    const std::vector<std::string> paths = {dir.file("first.alb"), dir.file("second.alb")};
    std::vector<AlbumSnapshot> before(2), after(2);
    for (int i = 0; i < 2; ++i) makeAlbum(paths[i], 3000 + 500 * i, before[i], after[i]);

    constexpr int kSaves = 40;
    std::vector<std::unique_ptr<Child>> savers;
    for (int i = 0; i < 2; ++i) {
        const std::string path = paths[i];
        savers.push_back(std::make_unique<Child>([path](const Child& self) {
            OpenedAlbum opened(path);
            if (opened.result != kAlbumOk) ::_exit(1);
            self.tell('r');
            for (int n = 0; n < kSaves; ++n) {
                const std::string old = TempDir::readFile(path);
                toggle(*opened.album);
                const int result = opened.album->save(0, path.c_str(), 0);
                if (result == kAlbumOk) {
                    self.tell(captionOf(markedPicture(*opened.album)) == kNewCaption ? 'n' : 'o');
                } else if (result == kAlbumWriteFailed) {
                    // The lost race changed nothing; the next save tries again.
                    self.tell(TempDir::readFile(path) == old ? 'l' : 'X');
                    toggle(*opened.album);
                } else {
                    self.tell('?');
                }
            }
        }));
        ASSERT_TRUE(savers.back()->started());
    }
    for (auto& s : savers) ASSERT_EQ(s->hear(), 'r');

    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(paths[i]);
        char last = 'o';  // the file starts with the old caption
        int lost = 0;
        for (int n = 0; n < kSaves; ++n) {
            const char c = savers[i]->hear();
            ASSERT_TRUE(c == 'n' || c == 'o' || c == 'l') << "answer '" << c << "'";
            if (c == 'l') {
                ++lost;
            } else {
                last = c;
            }
        }
        EXPECT_EQ(savers[i]->wait(), 0);
        // Each waits for the other's save instead of failing.
        EXPECT_EQ(lost, 0);
        int result = -1;
        const AlbumSnapshot found = snapshotOfFile(paths[i], &result);
        EXPECT_EQ(result, kAlbumOk);
        EXPECT_TRUE(found == (last == 'n' ? after[i] : before[i]));
    }
    EXPECT_FALSE(fileExists(dir.file(kTemp).c_str()));
}

// No other save can take the temporary file between its last write and its
// rename: it is still locked when it takes the album's name.
TEST_F(SaveCrashTest, TemporaryFileIsStillLockedWhenItIsRenamed) {
    const std::string path = dir.file("locked.alb");
    AlbumSnapshot before, after;
    makeAlbum(path, 200, before, after);
    OpenedAlbum opened(path);
    ASSERT_EQ(opened.result, kAlbumOk);
    renamesLocked = renamesUnlocked = 0;
    watchRenames = true;
    EXPECT_EQ(opened.album->save(0, path.c_str(), 0), kAlbumOk);
    EXPECT_EQ(opened.album->save(0, dir.file("moved.alb").c_str(), 0), kAlbumOk);
    EXPECT_EQ(opened.album->saveMerge(path.c_str(), 0, 1), kAlbumOk);
    watchRenames = false;
    EXPECT_EQ(renamesLocked, 3);
    EXPECT_EQ(renamesUnlocked, 0);
}

// Another program (no save of ours: the folder's turn is free) holds a
// file of ours under the temporary name longer than a save waits.
TEST_F(SaveCrashTest, SaveThatFindsTheTemporaryFileHeldFailsAndChangesNothing) {
    const std::string path = dir.file("held.alb");
    AlbumSnapshot before, after;
    makeAlbum(path, 200, before, after);
    const std::string original = TempDir::readFile(path);
    const std::string temp = dir.file(kTemp);

    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    Child holder([&](const Child& self) {
        ::close(go[1]);
        IStream held;
        held.open(temp.c_str(), kOpenCreate);
        if (held.fail()) ::_exit(1);
        held.write("another save's data", 19);
        if (held.sync() != 0) ::_exit(2);
        self.tell('h');
        char c;
        if (::read(go[0], &c, 1) != 1) ::_exit(3);
        held.close();
    });
    ::close(go[0]);
    ASSERT_TRUE(holder.started());
    ASSERT_EQ(holder.hear(), 'h');

    OpenedAlbum opened(path);
    ASSERT_EQ(opened.result, kAlbumOk);
    toggle(*opened.album);
    setSaveWait(100);
    EXPECT_EQ(opened.album->save(0, path.c_str(), 0), kAlbumWriteFailed);
    EXPECT_EQ(opened.album->getSaveCause(), FileCause::TemporaryLocked);
    EXPECT_EQ(opened.album->save(0, dir.file("other.alb").c_str(), 1), kAlbumWriteFailed);
    EXPECT_EQ(opened.album->saveMerge(path.c_str(), 0, 0), kAlbumWriteFailed);
    EXPECT_EQ(TempDir::readFile(path), original);
    EXPECT_EQ(TempDir::readFile(temp), "another save's data");
    EXPECT_EQ(directoryEntries(dir.path()), (std::vector<std::string>{kTemp, "held.alb"}));
    EXPECT_EQ(opened.album->isModified(), 1);

    ASSERT_EQ(::write(go[1], "g", 1), 1);
    ::close(go[1]);
    EXPECT_EQ(holder.wait(), 0);
    EXPECT_EQ(opened.album->save(0, path.c_str(), 0), kAlbumOk);
    EXPECT_EQ(snapshotOfFile(path, nullptr), after);
    EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{"held.alb"});
}

// Two saves in one folder of one process, the first starting while the
// second writes its temporary file: the first cannot wait for a save of its
// own process, so it gives up after the wait, with that cause, and changes
// nothing; the second is not disturbed.
struct GapRace {
    TAlbum* first = nullptr;
    std::string firstPath;
    int firstResult = -1;
    FileCause firstCause = FileCause::None;
    bool running = false;
};
GapRace* gapRace = nullptr;

void saveFirstInTheGap(const char* path) {
    if (gapRace == nullptr || gapRace->running) return;
    const std::string p = path;
    if (p.size() < sizeof kTemp - 1 ||
        p.compare(p.size() - (sizeof kTemp - 1), std::string::npos, kTemp) != 0)
        return;
    gapRace->running = true;
    gapRace->firstResult = gapRace->first->save(0, gapRace->firstPath.c_str(), 0);
    gapRace->firstCause = gapRace->first->getSaveCause();
    gapRace = nullptr;
}

TEST_F(SaveCrashTest, SaveStartedWhileAnotherWritesInTheFolderChangesNothing) {
    const std::string firstPath = dir.file("first.alb");
    const std::string secondPath = dir.file("second.alb");
    AlbumSnapshot firstBefore, firstAfter, secondBefore, secondAfter;
    makeAlbum(firstPath, 300, firstBefore, firstAfter);
    makeAlbum(secondPath, 400, secondBefore, secondAfter);
    const std::string firstBytes = TempDir::readFile(firstPath);

    OpenedAlbum first(firstPath);
    OpenedAlbum second(secondPath);
    ASSERT_EQ(first.result, kAlbumOk);
    ASSERT_EQ(second.result, kAlbumOk);
    toggle(*first.album);
    toggle(*second.album);

    GapRace race;
    race.first = first.album.get();
    race.firstPath = firstPath;
    gapRace = &race;
    setSaveWait(50);
    setOpenGapHook(saveFirstInTheGap);
    const int secondResult = second.album->save(0, secondPath.c_str(), 0);
    setOpenGapHook(nullptr);
    gapRace = nullptr;

    ASSERT_TRUE(race.running);
    EXPECT_EQ(race.firstResult, kAlbumWriteFailed);
    EXPECT_EQ(race.firstCause, FileCause::TemporaryBusy);
    EXPECT_EQ(secondResult, kAlbumOk);
    EXPECT_EQ(TempDir::readFile(firstPath), firstBytes);
    EXPECT_EQ(directoryEntries(dir.path()), (std::vector<std::string>{"first.alb", "second.alb"}));
    EXPECT_EQ(snapshotOfFile(secondPath, nullptr), secondAfter);

    EXPECT_EQ(first.album->save(0, firstPath.c_str(), 0), kAlbumOk);
    EXPECT_EQ(snapshotOfFile(firstPath, nullptr), firstAfter);
    EXPECT_EQ(snapshotOfFile(secondPath, nullptr), secondAfter);
}

// A save that finds the temporary file held by another process's live save
// waits until that save lets it go, and then saves.
TEST_F(SaveCrashTest, SaveWaitsForAnotherProcessHoldingTheTemporaryFile) {
    const std::string path = dir.file("waits.alb");
    AlbumSnapshot before, after;
    makeAlbum(path, 200, before, after);
    const std::string temp = dir.file(kTemp);
    Child holder([&](const Child& self) {
        IStream held;
        held.open(temp.c_str(), kOpenCreateNew);
        if (held.fail()) ::_exit(1);
        self.tell('h');
        // Well inside the wait, so the save below finds it held.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Gone while still locked, as a save's temporary file goes.
        ::unlink(temp.c_str());
        held.close();
    });
    ASSERT_TRUE(holder.started());
    ASSERT_EQ(holder.hear(), 'h');
    OpenedAlbum opened(path);
    ASSERT_EQ(opened.result, kAlbumOk);
    toggle(*opened.album);
    EXPECT_EQ(opened.album->save(0, path.c_str(), 0), kAlbumOk);
    EXPECT_EQ(holder.wait(), 0);
    EXPECT_EQ(snapshotOfFile(path, nullptr), after);
    EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{"waits.alb"});
}

}  // namespace
