/*
 * Drives IStream, a buffered file stream, against real files and checks both what the stream
 * reports and what ends up on disk. Two hooks let the tests see inside it: armFault makes the nth
 * open, read, write, sync or close fail while faultCount tells how many were tried, and
 * setOpenGapHook runs a function in the middle of an open, before the lock is taken. Both outlive
 * a single stream, so the fixture resets them around each test. Locking is tried from a second
 * stream, a forked child and a second thread.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/system/faults.h"
#include "platform/system/istream.h"
#include "support/temp_dir.h"

namespace {

// Sizes below are written relative to the buffer size, so the boundary cases stay on the
// boundaries if that size changes.
constexpr std::size_t kBuf = IStream::kBufferSize;

// googletest builds a new fixture object for each test, so each has its own TempDir and file names
// can recur between tests.
class IStreamTest : public ::testing::Test {
protected:
    void SetUp() override { disarmFaults(); }
    // This also runs after a failed ASSERT has left a test early, so an armed fault or a hook
    // cannot leak into the next test.
    void TearDown() override {
        disarmFaults();
        setOpenGapHook(nullptr);
    }
    TempDir dir{"istream"};
};

// Labels a mode for the trace output; a mode without a case here comes out as "?".
std::string modeName(unsigned mode) {
    switch (mode) {
        case kOpenCreate:
            return "create";
        case kOpenReadWrite:
            return "read-write";
        case kOpenReadOnly:
            return "read-only";
    }
    return "?";
}

// Opens `path` with `mode` in a child process: true when the open worked.
bool opensInChild(const std::string& path, unsigned mode) {
    // The lock has to be tried from a process of its own, since a second stream in this process
    // may be treated differently by the system.
    const pid_t pid = ::fork();
    // The child leaves through _exit, so it neither runs the remaining tests nor flushes stdio
    // buffers copied from the parent.
    if (pid == 0) {
        IStream s;
        s.open(path.c_str(), mode);
        // Taken before the close, so the answer is about the open alone.
        const int failed = s.fail();
        s.close();
        ::_exit(failed ? 1 : 0);
    }
    int status = 0;
    // A child killed by a signal must not pass for a refused open. The failure is recorded here
    // because a caller that expects false would otherwise be satisfied.
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        ADD_FAILURE() << "child did not run";
        return false;
    }
    return WEXITSTATUS(status) == 0;
}

// The same question as opensInChild, asked within this process. There is no explicit close:
// callers rely on the stream giving up the file when it goes out of scope on return.
bool opensHere(const std::string& path, unsigned mode) {
    IStream s;
    s.open(path.c_str(), mode);
    return s.fail() == 0 && s.isOpen();
}

}  // namespace

// Fields straddle both buffer boundaries, and a million small transfers make
// only a handful of system calls.
TEST_F(IStreamTest, RoundTripOfSmallRecordsAcrossBufferBoundaries) {
    const std::string path = dir.file("records.bin");
    // The first pad ends 2 bytes short of a buffer, so the 4-byte field after it lies half in each
    // buffer. That field ends at kBuf+2, and kBuf-3 more bytes reach 2*kBuf-1, which splits the
    // 2-byte field across the second boundary.
    const std::vector<unsigned char> pad1(kBuf - 2, 0x11);
    const std::vector<unsigned char> pad2(kBuf - 3, 0x22);
    constexpr int kRecords = 500000;
    // Tails of 0 to 4 bytes make the records 6 to 10 bytes long, so fields keep meeting the buffer
    // boundaries at changing offsets. The zero length also checks that an empty transfer does no
    // harm.
    auto tail = [](int i) { return static_cast<std::size_t>(i % 5); };

    std::uint64_t total = 0;
    {
        IStream s;
        s.open(path.c_str(), kOpenCreate);
        ASSERT_EQ(s.fail(), 0);
        s.write(pad1.data(), pad1.size());
        s.writeU32(0x04030201u);  // bytes kBuf-2 .. kBuf+1
        s.write(pad2.data(), pad2.size());
        s.writeU16(0xBBAAu);  // bytes 2*kBuf-1 .. 2*kBuf
        for (int i = 0; i < kRecords; ++i) {
            s.writeU16(static_cast<std::uint16_t>(i));
            // Unsigned multiplication wraps modulo 2^32, so the reading loop can work out the same
            // value from i alone.
            s.writeU32(static_cast<std::uint32_t>(i) * 2654435761u);
            const unsigned char bytes[4] = {static_cast<unsigned char>(i), 1, 2, 3};
            s.write(bytes, tail(i));
        }
        // Five records take 40 bytes, so 500000 of them take 4000000. The pads and the two
        // straddling fields add 2*kBuf+1.
        total = s.tell();
        EXPECT_EQ(s.size(), total);
        EXPECT_EQ(s.remaining(), 0u);
        s.close();
        EXPECT_EQ(s.fail(), 0);
        EXPECT_EQ(s.bad(), 0);
    }
    // Rounded up: one write for each full buffer and one for the rest, which goes out at the
    // close. For example, 2*kBuf+1 bytes would need 3 writes. The count is therefore taken after
    // the close.
    EXPECT_EQ(static_cast<std::uint64_t>(faultCount(FaultKind::Write)), (total + kBuf - 1) / kBuf);

    const std::string raw = TempDir::readFile(path);
    ASSERT_EQ(raw.size(), total);
    // Integers are stored low byte first, whatever the machine's own order, so 0x04030201 appears
    // as 01 02 03 04.
    EXPECT_EQ(raw.substr(kBuf - 2, 4), std::string("\x01\x02\x03\x04"));
    EXPECT_EQ(raw.substr(2 * kBuf - 1, 2), std::string("\xAA\xBB"));

    // Starts the counts over, so the read count checked below belongs to the reading half.
    disarmFaults();
    IStream s;
    s.open(path.c_str(), kOpenReadOnly);
    ASSERT_EQ(s.fail(), 0);
    EXPECT_EQ(s.size(), total);
    EXPECT_EQ(s.remaining(), total);
    std::vector<unsigned char> back(pad1.size());
    s.read(back.data(), back.size());
    EXPECT_EQ(back, pad1);
    std::uint32_t v32 = 0;
    s.readU32(v32);
    EXPECT_EQ(v32, 0x04030201u);
    back.resize(pad2.size());
    s.read(back.data(), back.size());
    EXPECT_EQ(back, pad2);
    std::uint16_t v16 = 0;
    s.readU16(v16);
    EXPECT_EQ(v16, 0xBBAAu);
    // Mismatches are counted and checked once, since a check per record could print half a million
    // failures for one misplaced byte.
    int mismatches = 0;
    for (int i = 0; i < kRecords; ++i) {
        s.readU16(v16);
        s.readU32(v32);
        // Refilled for each record, so a tail byte that read failed to deliver cannot match by
        // being left over from the record before.
        unsigned char bytes[4] = {9, 9, 9, 9};
        s.read(bytes, tail(i));
        const bool ok = v16 == static_cast<std::uint16_t>(i) &&
                        v32 == static_cast<std::uint32_t>(i) * 2654435761u &&
                        (tail(i) == 0 || (bytes[0] == static_cast<unsigned char>(i) &&
                                          (tail(i) < 2 || bytes[1] == 1)));
        if (!ok) ++mismatches;
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(s.fail(), 0);
    EXPECT_EQ(s.tell(), total);
    EXPECT_EQ(s.remaining(), 0u);
    // Full buffers need total / kBuf reads, and one more fetches the partial buffer at the end.
    EXPECT_LE(static_cast<std::uint64_t>(faultCount(FaultKind::Read)), total / kBuf + 1);

    // Preset to a nonzero value, so the zero checked next must have been stored by the failing
    // read.
    v16 = 0xFFFF;
    s.readU16(v16);  // past the end
    EXPECT_EQ(v16, 0);
    EXPECT_NE(s.fail(), 0);
    EXPECT_NE(s.bad(), 0);
}

TEST_F(IStreamTest, ShortReadFillsWhatItCanZeroesTheRestAndFails) {
    const std::string path = dir.writeFile("short.bin", "ABCDE");
    IStream s;
    s.open(path.c_str(), kOpenReadOnly);
    ASSERT_EQ(s.fail(), 0);
    char buffer[8];
    // The filler shows that the last three bytes were set to zero by read and not left as they
    // were.
    std::fill(std::begin(buffer), std::end(buffer), 'Z');
    s.read(buffer, sizeof buffer);
    // The length is passed because the literal contains zero bytes; without it the string would
    // end after "ABCDE".
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string("ABCDE\0\0\0", 8));
    EXPECT_NE(s.fail(), 0);
    EXPECT_NE(s.bad(), 0);

    // A failed stream transfers nothing and hands back zeroes.
    s.seek(0);
    // The seek has gone back to where four good bytes lie, yet the read must still give zero:
    // moving the position does not lift a failure.
    std::uint32_t v = 0xFFFFFFFFu;
    s.readU32(v);
    EXPECT_EQ(v, 0u);

    s.close();
    EXPECT_FALSE(s.isOpen());
    EXPECT_NE(s.fail(), 0) << "the failed state outlives close";
    EXPECT_NE(s.bad(), 0);
    s.clear();
    EXPECT_EQ(s.fail(), 0);
    EXPECT_EQ(s.bad(), 0);

    // A new open starts healthy, and the data is still there.
    s.setFailed();
    // No clear comes before this open, so the healthy state afterwards is the work of open itself.
    s.open(path.c_str(), kOpenReadOnly);
    EXPECT_EQ(s.fail(), 0);
    s.readU32(v);
    // "ABCD" is 41 42 43 44 in the file, low byte first, which gives 0x44434241 and leaves the "E"
    // as the one byte remaining.
    EXPECT_EQ(v, 0x44434241u);
    EXPECT_EQ(s.remaining(), 1u);
}

TEST_F(IStreamTest, FailedOpensAndTransfersTheModeForbids) {
    const std::string missing = dir.file("missing.bin");
    for (unsigned mode : {kOpenReadOnly, kOpenReadWrite, 0x40u}) {
        SCOPED_TRACE(mode);
        IStream s;
        s.open(missing.c_str(), mode);
        EXPECT_NE(s.fail(), 0);
        EXPECT_EQ(s.bad(), 0) << "a failed open is not a failed transfer";
        EXPECT_FALSE(s.isOpen());
        // Transfers on a closed stream fail and read zeroes.
        s.clear();
        char c = 'x';
        s.read(&c, 1);
        EXPECT_EQ(c, '\0');
        EXPECT_NE(s.bad(), 0);
        // Without this the bad state left by the read would make the check on the write pass by
        // itself.
        s.clear();
        s.write("y", 1);
        EXPECT_NE(s.bad(), 0);
    }
    EXPECT_FALSE(std::ifstream(missing).good()) << "only the create mode makes a file";

    IStream none;
    // The same stream is used for both bad paths. As open starts from a healthy state, the failure
    // seen after the second call is due to the directory and not left over from the null path.
    none.open(nullptr, kOpenReadOnly);
    EXPECT_NE(none.fail(), 0);
    none.open(dir.path().c_str(), kOpenReadOnly);
    EXPECT_NE(none.fail(), 0) << "a directory is not a stream";

    const std::string path = dir.writeFile("kept.bin", "KEEP");
    IStream reader;
    reader.open(path.c_str(), kOpenReadOnly);
    reader.write("lost", 4);
    EXPECT_NE(reader.bad(), 0);
    // The file is looked at after the close, when bytes wrongly kept in a buffer would have
    // reached it.
    reader.close();
    EXPECT_EQ(TempDir::readFile(path), "KEEP");

    IStream writer;
    writer.open(path.c_str(), kOpenCreate);
    ASSERT_EQ(writer.fail(), 0);
    EXPECT_EQ(writer.size(), 0u) << "create truncates a file it may have";
    char c = 'x';
    // The create mode writes but does not read, so this fails as a transfer even though the stream
    // is open and healthy.
    writer.read(&c, 1);
    EXPECT_NE(writer.bad(), 0);
}

TEST_F(IStreamTest, PositionSizeRemainingAndSeek) {
    const std::string path = dir.file("pos.bin");
    {
        IStream s;
        s.open(path.c_str(), kOpenCreate);
        s.write("0123456789", 10);
        EXPECT_EQ(s.tell(), 10u);
        EXPECT_EQ(s.size(), 10u) << "pending bytes count";
        s.seek(4);
        EXPECT_EQ(s.tell(), 4u);
        EXPECT_EQ(s.remaining(), 6u);
        s.write("ab", 2);
        EXPECT_EQ(s.tell(), 6u);
        EXPECT_EQ(s.size(), 10u);
        // The position may move beyond the end, and the size follows once something is written
        // there: one byte at 20 makes 21. The gap from 10 to 19 reads back as zeros.
        s.seek(20);
        s.write("Z", 1);
        EXPECT_EQ(s.size(), 21u);
        EXPECT_EQ(s.sync(), 0);
        // The stream is still open here, so the bytes are seen through a separate open of the file
        // and must have left the stream's buffer.
        EXPECT_EQ(TempDir::readFile(path).size(), 21u) << "sync writes the buffer out";
        s.close();
        EXPECT_EQ(s.fail(), 0);
    }
    EXPECT_EQ(TempDir::readFile(path), std::string("0123ab6789") + std::string(10, '\0') + "Z");

    IStream s;
    s.open(path.c_str(), kOpenReadWrite);
    ASSERT_EQ(s.fail(), 0);
    EXPECT_EQ(s.size(), 21u);
    EXPECT_EQ(s.remaining(), 21u);
    char got[4] = {};
    s.read(got, 3);
    EXPECT_EQ(std::string(got, 3), "012");
    EXPECT_EQ(s.remaining(), 18u);
    s.seek(1);
    s.read(got, 2);
    EXPECT_EQ(std::string(got, 2), "12");
    // The last read ended at position 3, so these bytes must land at 3 and 4 however far ahead the
    // stream has read. The next read then starts at 5, which holds "b".
    s.write("XY", 2);  // over "3a"
    EXPECT_EQ(s.tell(), 5u);
    s.read(got, 1);
    EXPECT_EQ(got[0], 'b') << "reading after writing continues behind the write";
    s.seek(21);
    EXPECT_EQ(s.remaining(), 0u);
    s.seek(30);
    // The size is 21 and the position 30; the difference is held at zero, since in unsigned
    // arithmetic it would wrap to a huge number.
    EXPECT_EQ(s.remaining(), 0u);
    EXPECT_EQ(s.fail(), 0) << "seeking past the end is no failure";
    s.read(got, 1);
    EXPECT_NE(s.fail(), 0);
    s.close();
    EXPECT_EQ(TempDir::readFile(path), std::string("012XYb6789") + std::string(10, '\0') + "Z");
    EXPECT_EQ(s.tell(), 0u);
    EXPECT_EQ(s.size(), 0u);
}

// Each row: the mode that holds the file, the mode another open tries.
TEST_F(IStreamTest, DenyWriteSharingBetweenProcessesAndStreams) {
    struct Row {
        unsigned held;
        unsigned other;
        bool opens;
    };
    // Two readers are the one pair that can share a file; as soon as either side may write, the
    // second open is refused.
    const Row rows[] = {
        {kOpenReadWrite, kOpenReadOnly, false}, {kOpenReadWrite, kOpenReadWrite, false},
        {kOpenReadWrite, kOpenCreate, false},   {kOpenReadOnly, kOpenReadOnly, true},
        {kOpenReadOnly, kOpenReadWrite, false}, {kOpenReadOnly, kOpenCreate, false},
        {kOpenCreate, kOpenReadOnly, false},    {kOpenCreate, kOpenReadWrite, false},
        {kOpenCreate, kOpenCreate, false},
    };
    const std::string path = dir.file("shared.bin");
    for (const Row& row : rows) {
        // Both ways matter: classic POSIX record locks belong to the process, so with them a
        // second stream in the same process would get in while a child would be refused.
        for (bool inChild : {true, false}) {
            SCOPED_TRACE(modeName(row.held) + " held, " + modeName(row.other) +
                         (inChild ? " in a child process" : " in this process"));
            // Written afresh each round, because a create in the round before has emptied the
            // file.
            dir.writeFile("shared.bin", "precious");
            IStream holder;
            holder.open(path.c_str(), row.held);
            ASSERT_EQ(holder.fail(), 0);
            // The create has emptied the file, so an intruder truncating it again would go
            // unnoticed. Synced bytes give the comparison with "before" something to lose.
            if (row.held == kOpenCreate) {
                holder.write("fresh", 5);
                ASSERT_EQ(holder.sync(), 0);
            }
            const std::string before = TempDir::readFile(path);

            const bool opened =
                inChild ? opensInChild(path, row.other) : opensHere(path, row.other);
            EXPECT_EQ(opened, row.opens);
            EXPECT_EQ(TempDir::readFile(path), before) << "a refused open touches nothing";

            holder.close();
            ASSERT_EQ(holder.fail(), 0);
            // The very open that was refused, or shared, above must now work, which shows that the
            // holder was the reason for the refusal.
            EXPECT_TRUE(inChild ? opensInChild(path, row.other) : opensHere(path, row.other))
                << "the lock goes with the close";
        }
    }
}

namespace {
// The hook receives just a path, so the test passes it the two names through these globals and
// must set them before the open.
std::string gMovedFrom;
std::string gMovedTo;
// Runs between the open of the file and its lock. The rename takes the source name away, so a
// second call would find nothing to move and leave the files alone.
void moveInTheGap(const char*) {
    std::rename(gMovedFrom.c_str(), gMovedTo.c_str());
}
}  // namespace

// A save renames its finished temporary file over the album. A create that
// opened the temporary file just before must not empty the album it became.
TEST_F(IStreamTest, CreateDoesNotTruncateAFileRenamedAwayBeforeItsLock) {
    const std::string temp = dir.writeFile("CPVER10.TMP", "new album");
    const std::string album = dir.writeFile("family.alb", "old album");
    gMovedFrom = temp;
    gMovedTo = album;
    setOpenGapHook(moveInTheGap);
    IStream s;
    // The stream opens "new album" under the temporary name, and the hook then moves that same
    // file over the album. Emptying it at that point would destroy the saved album, so the
    // truncation must wait until the lock is held and the name has been checked again.
    s.open(temp.c_str(), kOpenCreate);
    EXPECT_NE(s.fail(), 0);
    EXPECT_FALSE(s.isOpen());
    EXPECT_EQ(TempDir::readFile(album), "new album");

    // The path now names another file than the one opened: also refused.
    const std::string other = dir.writeFile("other.bin", "other");
    // The first rename used up the temporary name, so it needs a file again before it can be
    // opened and then replaced.
    dir.writeFile("CPVER10.TMP", "second");
    gMovedFrom = other;
    gMovedTo = temp;
    s.open(temp.c_str(), kOpenCreate);
    EXPECT_NE(s.fail(), 0);
    EXPECT_EQ(TempDir::readFile(temp), "other");

    // The same open without the rename succeeds and empties the file, so the two refusals above
    // came from the swap and not from the path.
    setOpenGapHook(nullptr);
    s.open(temp.c_str(), kOpenCreate);
    EXPECT_EQ(s.fail(), 0);
    s.close();
    EXPECT_EQ(TempDir::readFile(temp), "");
}

TEST_F(IStreamTest, CreateRefusesASymbolicLinkSoTheLinkedFileKeepsItsBytes) {
    const std::string victim = dir.writeFile("someone-else.txt", "precious");
    const std::string link = dir.file("CPVER10.TMP");
    ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
    IStream s;
    s.open(link.c_str(), kOpenCreate);
    EXPECT_NE(s.fail(), 0);
    EXPECT_FALSE(s.isOpen());
    EXPECT_EQ(TempDir::readFile(victim), "precious");
}

// A new file only: whatever has the name already is refused untouched,
// with EEXIST, and a new file is its owner's alone.
TEST_F(IStreamTest, CreateNewMakesOnlyANewPrivateFile) {
    const std::string victim = dir.writeFile("victim.txt", "precious");
    // One thing that may already occupy the name; plant puts it there before the open.
    struct Case {
        const char* what;
        std::function<void(const std::string&)> plant;
    };
    // The links guard against different slips. A hard link is the victim file itself under another
    // name, so a check for symbolic links would miss it. A link to nowhere looks absent to a check
    // that follows it, and a plain create would then make the file it points to.
    const std::vector<Case> cases = {
        {"a file",
         [&](const std::string& at) {
             // writeFile takes a name within the directory, and this one is the same file that
             // "at" gives as a full path.
             dir.writeFile("new.tmp", "earlier");
             (void)at;
         }},
        {"a hard link",
         [&](const std::string& at) { ASSERT_EQ(::link(victim.c_str(), at.c_str()), 0); }},
        {"a symbolic link",
         [&](const std::string& at) { ASSERT_EQ(::symlink(victim.c_str(), at.c_str()), 0); }},
        {"a link to nowhere",
         [&](const std::string& at) {
             ASSERT_EQ(::symlink(dir.file("nowhere").c_str(), at.c_str()), 0);
         }},
    };
    const std::string path = dir.file("new.tmp");
    // The unlink at the end of each round frees the name for the next; it removes the link and
    // leaves the victim in place.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.plant(path);
        IStream s;
        s.open(path.c_str(), kOpenCreateNew);
        EXPECT_NE(s.fail(), 0);
        EXPECT_EQ(s.error(), EEXIST);
        EXPECT_FALSE(s.isOpen());
        EXPECT_EQ(TempDir::readFile(victim), "precious");
        EXPECT_FALSE(std::filesystem::exists(dir.file("nowhere")));
        ::unlink(path.c_str());
    }
    // With no mask in force, the permissions found below are the ones open asked for. Under a mask
    // of 077 a request for 0666 would also come out as 0600 and hide the difference. The old mask
    // is put back before the ASSERT, which may leave the test.
    const mode_t mask = ::umask(0);
    IStream s;
    s.open(path.c_str(), kOpenCreateNew);
    ::umask(mask);
    ASSERT_EQ(s.fail(), 0);
    s.write("data", 4);
    s.close();
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // 07777 drops the file type bits from st_mode and keeps the permission and special bits.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(TempDir::readFile(path), "data");
}

TEST_F(IStreamTest, InjectedOpenReadSyncAndCloseFailures) {
    const std::string path = dir.writeFile("data.bin", std::string(3 * kBuf + 100, 'd'));

    armFault(FaultKind::Open, 2);
    IStream first, second, third;
    first.open(path.c_str(), kOpenReadOnly);
    second.open(path.c_str(), kOpenReadOnly);
    third.open(path.c_str(), kOpenReadOnly);
    EXPECT_EQ(first.fail(), 0);
    EXPECT_NE(second.fail(), 0);
    EXPECT_EQ(second.bad(), 0);
    EXPECT_EQ(third.fail(), 0) << "a fault strikes once";
    // The failed open is counted with the other two: the count covers attempts, not successes.
    EXPECT_EQ(faultCount(FaultKind::Open), 3);

    armFault(FaultKind::Read, 2);
    // The first read operation fills one buffer's worth and the second fails, so the good bytes
    // end at kBuf-1 and zeros start at kBuf.
    std::vector<char> all(3 * kBuf + 100, 'x');
    first.read(all.data(), all.size());
    EXPECT_NE(first.fail(), 0);
    EXPECT_NE(first.bad(), 0);
    EXPECT_EQ(all[kBuf - 1], 'd');
    EXPECT_EQ(all[kBuf], '\0');
    EXPECT_EQ(faultCount(FaultKind::Read), 2) << "no reads after the failure";
    // Both readers have to go before the read-write opens below, which would otherwise be refused
    // over the lock instead of by the armed faults.
    first.close();
    third.close();

    armFault(FaultKind::Sync, 1);
    IStream synced;
    synced.open(path.c_str(), kOpenReadWrite);
    synced.write("s", 1);
    EXPECT_NE(synced.sync(), 0);
    EXPECT_NE(synced.fail(), 0);
    EXPECT_NE(synced.bad(), 0);
    synced.close();
    EXPECT_NE(synced.fail(), 0);

    armFault(FaultKind::Close, 1);
    IStream closed;
    closed.open(path.c_str(), kOpenReadWrite);
    closed.write("c", 1);
    closed.close();
    EXPECT_NE(closed.fail(), 0);
    EXPECT_NE(closed.bad(), 0);
    EXPECT_FALSE(closed.isOpen());
    EXPECT_TRUE(opensHere(path, kOpenReadWrite)) << "a failed close still lets go of the file";
}

// Counts the writes of a multi-buffer stream, then fails each in turn.
// A write of a buffer's worth or more goes out with what is pending in one
// operation, and what follows is buffered as before; a failure of that
// operation fails the stream.
TEST_F(IStreamTest, LargeWritesGoOutWithWhatIsPendingInOneOperation) {
    const std::string path = dir.file("large.bin");
    std::string big(2 * kBuf + 777, '\0');
    // A period of 253 shares no factor with a power of two, so data shifted by 256 or 4096 bytes
    // would not match.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i % 253);
    // Returns the state after the close, because the last bytes go out there and may fail there.
    auto writeAll = [&] {
        IStream s;
        s.open(path.c_str(), kOpenCreate);
        s.write("head", 4);
        s.write(big.data(), big.size());
        s.writeU32(0x01020304u);
        unsigned char* room = s.writeRoom(3);
        // A null here leaves "end" out of the file, which the comparison of the contents then
        // reports.
        if (room != nullptr) {
            std::memcpy(room, "end", 3);
            s.commitWrite(3);
        }
        s.close();
        return s.fail();
    };
    disarmFaults();
    ASSERT_EQ(writeAll(), 0);
    // The first write carries 4 + 2*kBuf + 777 bytes. The integer and "end" make 7 more, which
    // stay in the buffer until the close.
    EXPECT_EQ(faultCount(FaultKind::Write), 2);  // head and big, then the rest at close
    EXPECT_EQ(TempDir::readFile(path), "head" + big +
                                           std::string("\x04\x03\x02\x01"
                                                       "end",
                                                       7));
    armFault(FaultKind::Write, 1);
    EXPECT_NE(writeAll(), 0);
    EXPECT_LT(std::filesystem::file_size(path), 4 + big.size());
}

// A stream closed in the background lets go of its file soon after; one
// with writes pending writes them before it returns.
TEST_F(IStreamTest, ClosedInTheBackgroundTheFileIsLetGoOfAndPendingWritesLand) {
    const std::string path = dir.writeFile("bg.bin", "old");
    IStream held;
    held.open(path.c_str(), kOpenReadWrite);
    ASSERT_EQ(held.fail(), 0);
    char c = 0;
    // Leaves the stream with bytes read and nothing waiting to be written, unlike the second half
    // of the test.
    held.read(&c, 1);
    held.closeInBackground();
    EXPECT_FALSE(held.isOpen());
    IStream next;
    next.setLockWait(5000);
    next.open(path.c_str(), kOpenReadWrite);  // waits for the lock, if it must
    EXPECT_EQ(next.fail(), 0);
    next.close();

    IStream writing;
    writing.open(path.c_str(), kOpenCreate);
    writing.write("new", 3);
    writing.closeInBackground();
    // Read at once and without any wait, so the bytes must be in the file by the time
    // closeInBackground returns.
    EXPECT_EQ(TempDir::readFile(path), "new");
}

// A process forked after the workers started has none of their threads:
// it gets workers of its own, so what it hands them is still done.
TEST_F(IStreamTest, AForkedChildClosesInTheBackgroundToo) {
    const std::string path = dir.writeFile("forked.bin", "data");
    IStream first;
    first.open(path.c_str(), kOpenReadOnly);
    first.closeInBackground();  // the workers run from here on
    IStream closed;             // and the first has let go before the fork
    closed.setLockWait(10000);
    // A read-write open gets through once the reader's lock is gone, so its success shows that the
    // background close is done. A descriptor still open at the fork would be copied into the child
    // and could keep the file held.
    closed.open(path.c_str(), kOpenReadWrite);
    ASSERT_EQ(closed.fail(), 0);
    closed.close();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // If the child hangs, the alarm's signal kills it. The parent's waitpid then returns and
        // WIFEXITED reports the case, instead of the whole run standing still.
        alarm(20);
        IStream held;
        held.open(path.c_str(), kOpenReadWrite);
        // A failed expectation in the child would not reach the parent's results, so the exit code
        // tells them apart: 2 for the first open, 3 for the second.
        if (held.fail() != 0) _exit(2);
        held.closeInBackground();
        IStream next;
        next.setLockWait(10000);
        next.open(path.c_str(), kOpenReadWrite);  // only once the first lets go
        _exit(next.fail() == 0 ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child hung or crashed";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(IStreamTest, EachInjectedWriteFailureFailsTheStream) {
    const std::string path = dir.file("out.bin");
    // Three and a half buffers: three writes go out as the buffer fills and the fourth at the
    // close.
    const std::string payload(3 * kBuf + kBuf / 2, 'w');
    auto writeAll = [&] {
        IStream s;
        s.open(path.c_str(), kOpenCreate);
        for (std::size_t at = 0; at < payload.size(); at += 1000) {
            s.write(payload.data() + at, std::min<std::size_t>(1000, payload.size() - at));
        }
        s.close();
        return std::make_pair(s.fail(), s.bad());
    };
    disarmFaults();
    EXPECT_EQ(writeAll(), std::make_pair(0, 0));
    const int writes = faultCount(FaultKind::Write);
    EXPECT_EQ(writes, 4);
    EXPECT_EQ(TempDir::readFile(path), payload);

    // The last round makes the write inside close fail, which a caller can learn of only by asking
    // after the close.
    for (int nth = 1; nth <= writes; ++nth) {
        SCOPED_TRACE(nth);
        armFault(FaultKind::Write, nth);
        const auto [fail, bad] = writeAll();
        EXPECT_NE(fail, 0);
        EXPECT_NE(bad, 0);
        EXPECT_EQ(faultCount(FaultKind::Write), nth) << "nothing written after the failure";
        // Each round's create empties the file first, so a full length here could not be left over
        // from the successful run.
        EXPECT_LT(std::filesystem::file_size(path), payload.size());
    }
}

TEST_F(IStreamTest, RemoveDeletesAFile) {
    const std::string path = dir.writeFile("gone.bin", "x");
    IStream s;
    EXPECT_EQ(s.remove(path.c_str()), 0);
    EXPECT_FALSE(std::ifstream(path).good());
    EXPECT_NE(s.remove(path.c_str()), 0);
    EXPECT_EQ(s.fail(), 0) << "removing is no transfer";
}

namespace {
// Set by the thread that opens and polled by the helper thread, hence atomic.
std::atomic<bool> gOpening{false};
void noteOpening(const char*) {
    gOpening = true;
}
// Runs `act` on another thread once an open has reached its lock.
std::thread whenLocking(std::function<void()> act) {
    gOpening = false;
    setOpenGapHook(noteOpening);
    return std::thread([act = std::move(act)] {
        while (!gOpening) std::this_thread::yield();
        // Most likely the open waits by now; either way it must succeed.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        act();
    });
}
// Bytes lent out of the read buffer stay as they are while the stream reads
// on past them and writes over their place in the file.
TEST_F(IStreamTest, LentBytesStayUntilGivenBackWhateverTheStreamDoesMeanwhile) {
    const std::string path = dir.file("lent.bin");
    std::string bytes(4 * kBuf, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
    dir.writeFile("lent.bin", bytes);

    IStream s;
    s.open(path.c_str(), kOpenReadWrite);
    ASSERT_EQ(s.fail(), 0);
    EXPECT_EQ(s.buffered(), 0u);
    unsigned char firstByte = 0;
    s.read(&firstByte, 1);
    // The one-byte read filled the buffer, and going back within it keeps its contents, so the
    // bytes from 0 on can be lent without another read.
    s.seek(0);
    const std::size_t held = s.buffered();
    ASSERT_GT(held, 100u);
    IStream::Loan none;
    EXPECT_EQ(s.lend(held + 1, none), nullptr);  // more than it holds
    IStream::Loan first;
    const unsigned char* a = s.lend(100, first);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(s.tell(), 100u);
    // Read on across several refills, then write over the start of the file.
    std::vector<unsigned char> sink(2 * kBuf + 5);
    // Starts at 100, where the loan ended, and runs to 2*kBuf+105, so the buffer that holds the
    // lent bytes would have been reused several times over.
    s.read(sink.data(), sink.size());
    ASSERT_EQ(s.bad(), 0);
    EXPECT_EQ(std::memcmp(sink.data(), bytes.data() + 100, sink.size()), 0);
    IStream::Loan second;
    ASSERT_GT(s.buffered(), 10u);
    const std::uint64_t secondAt = s.tell();
    const unsigned char* b = s.lend(10, second);
    ASSERT_NE(b, nullptr);
    s.seek(0);
    // The zeros cover 0 to kBuf+2 and so replace the first loan's bytes in the file; the pointer
    // must still show the old ones.
    const std::vector<unsigned char> zeros(kBuf + 3, 0);
    s.write(zeros.data(), zeros.size());
    s.sync();
    ASSERT_EQ(s.bad(), 0);
    EXPECT_EQ(std::memcmp(a, bytes.data(), 100), 0);
    EXPECT_EQ(std::memcmp(b, bytes.data() + secondAt, 10), 0);

    // Given back on another thread; the stream reads on as before.
    std::thread([&] {
        first.giveBack();
        second.giveBack();
    }).join();
    s.seek(3 * kBuf);
    std::vector<unsigned char> tail(kBuf);
    s.read(tail.data(), tail.size());
    EXPECT_EQ(s.bad(), 0);
    EXPECT_EQ(std::memcmp(tail.data(), bytes.data() + 3 * kBuf, kBuf), 0);
    s.close();
    EXPECT_EQ(TempDir::readFile(path).substr(0, kBuf + 3), std::string(kBuf + 3, '\0'));

    // Nothing to lend on a stream that failed.
    IStream failed;
    failed.open(path.c_str(), kOpenReadOnly);
    // Puts bytes into the buffer first; otherwise a count of zero after setFailed would say
    // nothing about the failure.
    failed.read(&firstByte, 1);
    failed.setFailed();
    EXPECT_EQ(failed.buffered(), 0u);
    EXPECT_EQ(failed.lend(1, none), nullptr);
}

// A read at a place, from any thread, leaves the stream where it was.
TEST_F(IStreamTest, ReadAtAPlaceLeavesTheStreamAlone) {
    const std::string path = dir.writeFile("at.bin", "0123456789abcdef");
    IStream s;
    s.open(path.c_str(), kOpenReadOnly);
    ASSERT_EQ(s.fail(), 0);
    char c = 0;
    s.read(&c, 1);
    char got[6] = {};
    // The join comes before the stream is used again, so the checks that follow see the finished
    // read.
    std::thread([&] { EXPECT_TRUE(s.readAt(10, got, 6)); }).join();
    EXPECT_EQ(std::string(got, 6), "abcdef");
    EXPECT_EQ(s.tell(), 1u);
    s.read(&c, 1);
    EXPECT_EQ(c, '1');
    // Past the end: what is there, zeros for the rest.
    char tail[4] = {'x', 'x', 'x', 'x'};
    // The file has 16 bytes, so two of the four asked for exist. The call returns false, yet the
    // stream itself stays healthy.
    EXPECT_FALSE(s.readAt(14, tail, 4));
    EXPECT_EQ(std::string(tail, 4), std::string("ef\0\0", 4));
    EXPECT_EQ(s.bad(), 0);
    armFault(FaultKind::Read, 1);
    // The stream has already read these two bytes, but the fault strikes all the same, so readAt
    // goes to the file. "got" still held "ab" before the call, so the zeros are its doing.
    EXPECT_FALSE(s.readAt(0, got, 2));
    EXPECT_EQ(std::string(got, 2), std::string(2, '\0'));
}

}  // namespace

// A held file is waited for up to the stream's wait: not at all by default,
// to the end of the wait when nobody lets go, and until the holder lets go.
TEST_F(IStreamTest, OpenWaitsForAHeldFileWithinItsWait) {
    const std::string path = dir.writeFile("held.bin", "first");
    IStream holder;
    holder.open(path.c_str(), kOpenReadWrite);
    ASSERT_EQ(holder.fail(), 0);

    IStream s;
    EXPECT_EQ(s.lockWait(), 0);
    s.open(path.c_str(), kOpenReadOnly);
    EXPECT_NE(s.fail(), 0) << "no wait: refused at once";
    s.clear();
    s.setLockWait(30);
    s.open(path.c_str(), kOpenReadOnly);
    EXPECT_NE(s.fail(), 0) << "nobody lets go within the wait";
    EXPECT_FALSE(s.isOpen());
    EXPECT_FALSE(opensInChild(path, kOpenReadOnly)) << "the holder still holds it";

    s.clear();
    // Far longer than the test should take, so what ends the wait is the holder's close and not
    // the time running out.
    s.setLockWait(600000);
    std::thread release = whenLocking([&] { holder.close(); });
    s.open(path.c_str(), kOpenReadWrite);
    // Joined before the ASSERT, since leaving the test with a running std::thread object would end
    // the whole program.
    release.join();
    setOpenGapHook(nullptr);
    ASSERT_EQ(s.fail(), 0);
    char text[5] = {};
    s.read(text, 5);
    EXPECT_EQ(std::string(text, 5), "first");
    s.close();

    // The default is shared by streams built afterwards. It goes back to 0 below, because other
    // tests count on a held file being refused at once.
    IStream::setDefaultLockWait(250);
    EXPECT_EQ(IStream().lockWait(), 250);
    IStream::setDefaultLockWait(0);
    EXPECT_EQ(IStream().lockWait(), 0);
}

// While the open waits, a save puts a new file under the name and lets the
// old one go: the open holds the new file, not the one nobody will see.
TEST_F(IStreamTest, AWaitingOpenTakesTheFileASaveLeftUnderTheName) {
    const std::string path = dir.writeFile("album.bin", "old album");
    const std::string fresh = dir.writeFile("fresh.bin", "new album");
    for (unsigned mode : {kOpenReadOnly, kOpenReadWrite}) {
        SCOPED_TRACE(modeName(mode));
        // The rename in the round before took "fresh.bin" away and replaced the album, so both are
        // set up again.
        dir.writeFile("album.bin", "old album");
        dir.writeFile("fresh.bin", "new album");
        IStream saver;
        saver.open(path.c_str(), kOpenReadWrite);
        ASSERT_EQ(saver.fail(), 0);
        IStream s;
        s.setLockWait(600000);
        std::thread save = whenLocking([&] {
            // The rename must come before the close: once the old file's lock is free, the name
            // already leads to the new file, and the waiting open has to notice that the file it
            // locked is no longer the one under the name.
            std::rename(fresh.c_str(), path.c_str());
            saver.close();
        });
        s.open(path.c_str(), mode);
        save.join();
        setOpenGapHook(nullptr);
        ASSERT_EQ(s.fail(), 0);
        char text[9] = {};
        s.read(text, 9);
        EXPECT_EQ(std::string(text, 9), "new album");
        EXPECT_FALSE(opensInChild(path, kOpenReadWrite)) << "the new file is held";
    }
}

// Bytes encoded in place mix with ordinary writes in file order; a run that
// does not fit sends the buffer out first, and the buffer still goes out
// whole but for the run's remainder.
TEST_F(IStreamTest, RoomInTheWriteBufferTakesBytesInPlace) {
    const std::string path = dir.file("room.bin");
    const std::vector<unsigned char> pad(kBuf - 10, 0x5A);
    {
        IStream s;
        s.open(path.c_str(), kOpenCreate);
        ASSERT_EQ(s.fail(), 0);
        s.write(pad.data(), pad.size());
        unsigned char* room = s.writeRoom(8);  // fits: bytes kBuf-10 .. kBuf-3
        ASSERT_NE(room, nullptr);
        std::memcpy(room, "ABCDEFGH", 8);
        s.commitWrite(8);
        // The first run took the buffer to kBuf-2, leaving room for 2 bytes. The 20 asked for
        // force those kBuf-2 bytes out, which is the single write counted below.
        room = s.writeRoom(20);  // does not fit: starts a new buffer
        ASSERT_NE(room, nullptr);
        EXPECT_EQ(faultCount(FaultKind::Write), 1);
        std::memcpy(room, "0123456789abcdefghij", 20);
        s.commitWrite(12);  // only what was filled counts
        // Follows directly behind the 12 committed bytes, so the 8 that were filled but not
        // committed are overwritten or dropped.
        s.writeU16(0x2A2Bu);
        EXPECT_EQ(s.tell(), kBuf - 2 + 12 + 2);
        s.close();
        EXPECT_EQ(s.fail(), 0);
    }
    const std::string raw = TempDir::readFile(path);
    ASSERT_EQ(raw.size(), kBuf - 2 + 12 + 2);
    EXPECT_EQ(raw.substr(kBuf - 10, 8), "ABCDEFGH");
    EXPECT_EQ(raw.substr(kBuf - 2), "0123456789ab\x2B\x2A");
}

TEST_F(IStreamTest, NoRoomOnAStreamThatCannotWrite) {
    const std::string path = dir.file("noroom.bin");
    {
        // Besides the oversized request, this block creates the file that the read-only and failed
        // cases open.
        IStream s;
        s.open(path.c_str(), kOpenCreate);
        EXPECT_EQ(s.writeRoom(kBuf + 1), nullptr);  // more than a buffer
        EXPECT_NE(s.bad(), 0);
    }
    struct Case {
        const char* name;
        std::function<void(IStream&)> prepare;
    };
    const Case cases[] = {
        {"closed", [](IStream&) {}},
        {"read only", [&](IStream& s) { s.open(path.c_str(), kOpenReadOnly); }},
        {"failed",
         [&](IStream& s) {
             s.open(path.c_str(), kOpenReadWrite);
             s.setFailed();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IStream s;
        c.prepare(s);
        EXPECT_EQ(s.writeRoom(4), nullptr);
        EXPECT_NE(s.bad(), 0);
    }
    // An injected write failure when the full buffer goes out.
    IStream s;
    s.open(path.c_str(), kOpenCreate);
    const std::vector<unsigned char> pad(kBuf - 2, 1);
    // Two bytes stay free, so the request for 4 has to send the buffer out first and meets the
    // armed fault there.
    s.write(pad.data(), pad.size());
    // The third argument is the error code the failing write reports, and the stream must pass it
    // on through error().
    armFault(FaultKind::Write, 1, EIO);
    EXPECT_EQ(s.writeRoom(4), nullptr);
    EXPECT_NE(s.bad(), 0);
    EXPECT_EQ(s.error(), EIO);
}
