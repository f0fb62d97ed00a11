/*
 * Drives the file helpers against real files in a temporary directory, and the path helper against
 * a table of strings. The file tests share a fixture that clears injected faults before and after
 * the test, because armed faults and their counters live outside it. A rename is judged by its
 * return value and by what both names hold afterwards, so a failure that loses data shows up.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/system/faults.h"
#include "platform/system/fileops.h"
#include "support/temp_dir.h"

TEST(DirectoryOfPath, KeepsEverythingUpToTheLastSeparator) {
    struct Row {
        const char* path;
        const char* dir;
    };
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
        // Filled with 'x' so that a result left unwritten or without its NUL fails the comparison,
        // also where the expected directory is empty.
        std::fill(std::begin(out), std::end(out), 'x');
        directoryOfPath(row.path, out, sizeof out);
        EXPECT_STREQ(out, row.dir) << row.path;
    }

    // Exactly fitting, and one too long: a cut directory would name
    // another place, so it comes back empty.
    char small[6];
    // "abcd/" is five characters and a NUL, just the six bytes of small. "abcde/" would need
    // seven.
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
    EXPECT_NE(replaceFile(from.c_str(), to.c_str()), 0);
    EXPECT_EQ(TempDir::readFile(to), "new");
    EXPECT_NE(replaceFile(nullptr, to.c_str()), 0);
    // Four calls, three counted: a call refused before it gets to a rename must not advance the
    // count.
    EXPECT_EQ(faultCount(FaultKind::Rename), 3);
}

TEST_F(FileOpsTest, InjectedRenameFailureLeavesBothFiles) {
    const std::string from = dir.writeFile("CPVER10.TMP", "new");
    const std::string to = dir.writeFile("family.alb", "old");
    // Armed with 1, the very next rename fails and the one after it works.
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
    // A directory counts as existing too.
    EXPECT_TRUE(fileExists(dir.path().c_str()));
    EXPECT_EQ(deleteFile(path.c_str()), 0);
    EXPECT_FALSE(fileExists(path.c_str()));
    EXPECT_NE(deleteFile(path.c_str()), 0);
    EXPECT_NE(deleteFile(nullptr), 0);
    EXPECT_FALSE(fileExists(nullptr));
    EXPECT_FALSE(fileExists(""));
}
