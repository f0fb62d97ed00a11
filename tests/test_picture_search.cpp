// Looking for files by name in folder trees, and the folder names two
// folders share.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "ops/picture_search.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

TEST(SharedTail, CountsWholeFolderNamesFromTheEnd) {
    const struct {
        const char* a;
        const char* b;
        int tail, head;
    } cases[] = {
        {"/old/2019/Ski/", "/new/2019/Ski/", 2, 0},
        {"/old/2019/Ski/", "/new/2020/Ski/", 1, 0},
        {"/old/2019/Ski/", "/old/2019/Ski/", 3, 3},
        {"/a/Ski/", "/a/ski/", 0, 1},   // letter case counts
        {"/a/xSki/", "/b/Ski/", 0, 0},  // whole names only
        {"C:\\PICS\\SKI\\", "/new/PICS/SKI/", 2, 0},
        {"C:\\SKI\\", "D:\\SKI\\", 1, 0},  // a drive is no folder name
        {"C:\\SKI\\", "C:\\SKI\\", 1, 2},
        {"/", "/", 0, 0},
        {"", "/a/", 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ops::sharedTail(c.a, c.b), c.tail) << c.a << " " << c.b;
        EXPECT_EQ(ops::sharedTail(c.b, c.a), c.tail) << c.b << " " << c.a;
        EXPECT_EQ(ops::sharedHead(c.a, c.b), c.head) << c.a << " " << c.b;
    }
    EXPECT_EQ(ops::folderOf("/a/b/c.jpg"), "/a/b/");
    EXPECT_EQ(ops::folderOf("C:\\A\\c.jpg"), "C:\\A\\");
    EXPECT_EQ(ops::folderOf("c.jpg"), "");
}

// Every file of a wanted name is found once, also through a link to a
// file and with a root inside another; a link to a folder (here a loop)
// is not followed, and other names are not gathered.
TEST(FindFiles, FindsEveryFileOfTheWantedNamesOnce) {
    TempDir dir("search");
    for (const char* f : {"a/x.jpg", "a/b/x.jpg", "a/b/c/y.jpg", "d/z.jpg", "d/x.jpg.bak"}) {
        fs::create_directories(fs::path(dir.file(f)).parent_path());
        dir.writeFile(f, "");
    }
    fs::create_symlink(dir.file("d/z.jpg"), dir.file("a/y.jpg"));
    fs::create_directory_symlink(dir.file("a"), dir.file("a/b/loop"));
    fs::create_directory(dir.file("a/x.jpg.d"));  // a folder is no file

    const ops::NameSet names{"x.jpg", "y.jpg", "missing.jpg"};
    const std::atomic<bool> stop{false};
    for (int threads : {1, 4}) {
        ops::WalkProgress progress;
        const ops::WalkResult result = ops::findFiles(
            {dir.file("a"), dir.file("a/b/"), dir.file("d")}, names, threads, stop, progress);
        EXPECT_FALSE(result.stopped);
        EXPECT_TRUE(result.unreadable.empty());
        ASSERT_EQ(result.found.size(), 2u);
        EXPECT_EQ(result.found.at("x.jpg"),
                  (std::vector<std::string>{dir.file("a/b/x.jpg"), dir.file("a/x.jpg")}));
        EXPECT_EQ(result.found.at("y.jpg"),
                  (std::vector<std::string>{dir.file("a/b/c/y.jpg"), dir.file("a/y.jpg")}));
        EXPECT_EQ(progress.files.load(), 6);  // the link to z.jpg counts as a file
        EXPECT_EQ(progress.foldersRead.load(), progress.foldersMet.load());
    }
}

TEST(FindFiles, AStopEndsTheWalkAndSaysSo) {
    TempDir dir("search");
    for (int i = 0; i < 20; ++i) {
        fs::create_directories(dir.file("t/" + std::to_string(i)));
        dir.writeFile("t/" + std::to_string(i) + "/x.jpg", "");
    }
    const std::atomic<bool> stop{true};
    ops::WalkProgress progress;
    const ops::WalkResult result = ops::findFiles({dir.file("t")}, {"x.jpg"}, 4, stop, progress);
    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(progress.foldersRead.load(), 0);
    EXPECT_TRUE(result.found.empty());
}

}  // namespace
