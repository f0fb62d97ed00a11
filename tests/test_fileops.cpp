/*
 * Checks the helpers that split a path and that replace, delete, publish and exchange files. The
 * path test works on strings alone, while the others run on real files in a temporary directory
 * and compare contents after each step, on failure as well as success. The fault injector is state
 * shared by the whole process: it counts renames and can make a coming one fail. The fixture
 * therefore disarms it around each test, and the expected counts depend on the order and number of
 * calls before them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/system/faults.h"
#include "platform/system/fileops.h"
#include "support/temp_dir.h"

TEST(DirectoryOfPath, KeepsEverythingUpToTheLastSeparator) {
    struct Row {
        const char* path;
        const char* dir;
    };
    // Both separators count, whichever comes last in the path, and the result keeps it. A drive
    // letter's colon is not a separator, so "C:FAMILY.ALB" has no directory.
    const Row rows[] = {
        {"/home/ann/albums/family.alb", "/home/ann/albums/"},
        {"family.alb", ""},
        {"C:FAMILY.ALB", ""},
        {"C:\\ALBUMS\\FAMILY.ALB", "C:\\ALBUMS\\"},
        {"albums/old\\family.alb", "albums/old\\"},
        {"albums\\old/family.alb", "albums\\old/"},
        {"albums/", "albums/"},
        {"/family.alb", "/"},
        {"", ""},
    };
    for (const Row& row : rows) {
        char out[64];
        // Filling the buffer first means that the empty results must be written with their
        // terminator and cannot come from memory that happened to be zero.
        std::fill(std::begin(out), std::end(out), 'x');
        directoryOfPath(row.path, out, sizeof out);
        EXPECT_STREQ(out, row.dir) << row.path;
    }

    // Exactly fitting, and one too long: a cut directory would name
    // another place, so it comes back empty.
    char small[6];
    // "abcd/" and its terminator fill the 6 bytes exactly; "abcde/" would need 7.
    directoryOfPath("abcd/e", small, sizeof small);
    EXPECT_STREQ(small, "abcd/");
    directoryOfPath("abcde/f", small, sizeof small);
    EXPECT_STREQ(small, "");
    directoryOfPath(nullptr, small, sizeof small);
    EXPECT_STREQ(small, "");
}

class FileOpsTest : public ::testing::Test {
protected:
    void SetUp() override { disarmFaults(); }
    void TearDown() override { disarmFaults(); }
    TempDir dir{"fileops"};
};

TEST_F(FileOpsTest, ReplaceFileMovesTheSourceOverTheTarget) {
    const std::string from = dir.writeFile("CPVER10.TMP", "new");
    const std::string to = dir.writeFile("family.alb", "old");
    EXPECT_EQ(replaceFile(from.c_str(), to.c_str()), 0);
    EXPECT_EQ(TempDir::readFile(to), "new");
    EXPECT_FALSE(fileExists(from.c_str()));

    // A new target, and a source that is not there.
    const std::string fresh = dir.file("fresh.alb");
    dir.writeFile("CPVER10.TMP", "first");
    EXPECT_EQ(replaceFile(from.c_str(), fresh.c_str()), 0);
    EXPECT_EQ(TempDir::readFile(fresh), "first");
    // The source was moved away by the call before, so this fails and the target must keep its
    // contents.
    EXPECT_NE(replaceFile(from.c_str(), to.c_str()), 0);
    EXPECT_EQ(TempDir::readFile(to), "new");
    EXPECT_NE(replaceFile(nullptr, to.c_str()), 0);
    // The three calls with two real paths count, including the one that failed; the null source is
    // refused without being counted.
    EXPECT_EQ(faultCount(FaultKind::Rename), 3);
}

TEST_F(FileOpsTest, InjectedRenameFailureLeavesBothFiles) {
    const std::string from = dir.writeFile("CPVER10.TMP", "new");
    const std::string to = dir.writeFile("family.alb", "old");
    // The 1 picks the next rename after arming.
    armFault(FaultKind::Rename, 1);
    EXPECT_NE(replaceFile(from.c_str(), to.c_str()), 0);
    EXPECT_EQ(TempDir::readFile(from), "new");
    EXPECT_EQ(TempDir::readFile(to), "old");
    EXPECT_EQ(replaceFile(from.c_str(), to.c_str()), 0) << "a fault strikes once";
    EXPECT_EQ(TempDir::readFile(to), "new");
}

TEST_F(FileOpsTest, DeleteFileAndFileExists) {
    const std::string path = dir.writeFile("gone.alb", "x");
    EXPECT_TRUE(fileExists(path.c_str()));
    EXPECT_TRUE(fileExists(dir.path().c_str()));
    EXPECT_EQ(deleteFile(path.c_str()), 0);
    EXPECT_FALSE(fileExists(path.c_str()));
    EXPECT_NE(deleteFile(path.c_str()), 0);
    EXPECT_NE(deleteFile(nullptr), 0);
    EXPECT_FALSE(fileExists(nullptr));
    EXPECT_FALSE(fileExists(""));
}

// The two one-step renames saving and printing rely on: a new name is taken
// only while free, and an exchange swaps or does nothing.
TEST_F(FileOpsTest, PublishTakesOnlyAFreeNameAndExchangeSwapsBothOrNothing) {
    const std::string from = dir.writeFile(".out.pdf.tmp", "new");
    const std::string taken = dir.writeFile("taken.pdf", "theirs");
    // Cleared so that a value left by an earlier call cannot satisfy the check on errno.
    errno = 0;
    EXPECT_EQ(publishNewFile(from.c_str(), taken.c_str()), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(TempDir::readFile(taken), "theirs");
    EXPECT_EQ(TempDir::readFile(from), "new");
    const std::string free = dir.file("free.pdf");
    EXPECT_EQ(publishNewFile(from.c_str(), free.c_str()), 0);
    EXPECT_EQ(TempDir::readFile(free), "new");
    EXPECT_FALSE(fileExists(from.c_str()));

    EXPECT_EQ(exchangeFiles(free.c_str(), taken.c_str()), 0);
    EXPECT_EQ(TempDir::readFile(free), "theirs");
    EXPECT_EQ(TempDir::readFile(taken), "new");
    errno = 0;
    // The first publish left this source in place but the second moved it, so one side of the
    // exchange is missing and the other has to stay as it was.
    EXPECT_EQ(exchangeFiles(from.c_str(), taken.c_str()), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(TempDir::readFile(taken), "new");
    // Two publishes and two exchanges, the failed ones included.
    EXPECT_EQ(faultCount(FaultKind::Rename), 4);
    // Undoing an exchange is not counted, and a fault strikes the counted one.
    EXPECT_EQ(exchangeFiles(free.c_str(), taken.c_str(), false), 0);
    EXPECT_EQ(faultCount(FaultKind::Rename), 4);
    armFault(FaultKind::Rename, 1, ENOSPC);
    EXPECT_EQ(exchangeFiles(free.c_str(), taken.c_str()), -1);
    EXPECT_EQ(errno, ENOSPC);
    // The uncounted exchange had put "theirs" back under this name, and the one struck by the
    // fault left it there.
    EXPECT_EQ(TempDir::readFile(taken), "theirs");
}
