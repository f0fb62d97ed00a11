// What the album command says when a file is not an album, when `new`
// finds something under the name, when a save fails and when another
// program's file takes the name meanwhile: each cause in words, the file
// left as it was, nothing left beside it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "album/album.h"
#include "support/album_files.h"
#include "support/album_snapshot.h"
#include "support/cli_test.h"
#include "support/small_file_system.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace cli_test;

namespace {

constexpr char kTemp[] = "CPVER10.TMP";

// The sample album with its format level set to `level`.
std::string withLevel(const std::string& album, int level) {
    std::string bytes = TempDir::readFile(album);
    bytes[56] = static_cast<char>(level & 0xFF);
    bytes[57] = static_cast<char>((level >> 8) & 0xFF);
    return bytes;
}

TEST_F(CliTest, FilesThatAreNoAlbumsAndOlderAlbumsAreNamedForWhatTheyAre) {
    const std::string family = sampleAlbum();
    const std::string jpeg = file("photo.alb");
    fs::copy_file(pictures() + "/beach/beach-1.jpg", jpeg);
    const std::string program = file("program.alb");
    fs::copy_file("/bin/ls", program);
    // A picture with a level below 14 where an album keeps it: still no
    // album of any format.
    std::string foreign = TempDir::readFile(jpeg);
    foreign[56] = 3;
    foreign[57] = 0;
    const std::string small = dir_.writeFile("work/small-level.alb", foreign);
    const std::string older = dir_.writeFile("work/older.alb", withLevel(family, 13));
    const std::string negative = dir_.writeFile("work/negative.alb", withLevel(family, 0xFFFF));
    struct Case {
        std::string file;
        std::string message;
    };
    const std::vector<Case> cases = {
        {jpeg, jpeg + " is not an album file"},
        {program, program + " is not an album file"},
        {small, small + " is not an album file"},
        {older, older + " is an album of an older format (level 13) that cannot be read"},
        {negative, negative + " is an album of an older format (level -1) that cannot be read"},
    };
    for (const Case& c : cases) {
        for (const char* command : {"info", "add-category"}) {
            SCOPED_TRACE(std::string(command) + " " + c.file);
            const auto before = snapshot(dir_.path());
            std::vector<std::string> args = {command, c.file};
            if (std::string(command) == "add-category") args.push_back("Lake");
            const Outcome run = album(args);
            EXPECT_EQ(run.status, 1);
            expectOneSentence(run, c.message);
            EXPECT_TRUE(snapshot(dir_.path()) == before) << "a file changed";
        }
    }
}

// A FIFO would block the open, /dev/zero would be read for ever: both are
// refused before anything is read, by readers and writers alike.
TEST_F(CliTest, AnAlbumThatIsNoRegularFileIsRefusedAtOnce) {
    const std::string family = sampleAlbum();
    const std::string fifo = file("fifo.alb");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const std::string zero = file("zero.alb");
    fs::create_symlink("/dev/zero", zero);
    for (const std::string& path : {fifo, zero, std::string("/dev/zero")}) {
        for (const std::vector<std::string>& args : {std::vector<std::string>{"ls", path},
                                                     {"info", path},
                                                     {"find", path, "x"},
                                                     {"print", path, "-o", file("out.pdf")},
                                                     {"add-category", path, "Lake"},
                                                     {"merge", path, family},
                                                     {"merge", file("merged.alb"), path}}) {
            SCOPED_TRACE(args[0] + " " + path);
            const auto before = snapshot(dir_.path());
            const Outcome run = album(args, std::chrono::seconds(30));
            EXPECT_EQ(run.status, 1);
            expectOneSentence(run, path + " is not a regular file");
            EXPECT_TRUE(snapshot(dir_.path()) == before) << "a file changed";
        }
    }
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(fs::is_symlink(zero));
}

TEST_F(CliTest, NewMakesTheAlbumInPlaceOfAnEmptyFileButOfNothingElse) {
    const std::string empty = dir_.writeFile("work/empty.alb", "");
    const std::string notes = dir_.writeFile("work/notes.alb", "not empty");
    const std::string link = file("link.alb");
    const std::string linked = dir_.writeFile("work/linked.txt", "");
    fs::create_symlink(linked, link);

    const Outcome made = album({"new", empty});
    EXPECT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(ls(empty)["categories"].size(), 0u);
    int result = -1;
    snapshotOfFile(empty, &result);
    EXPECT_EQ(result, kAlbumOk);

    for (const std::string& taken : {notes, link}) {
        SCOPED_TRACE(taken);
        const auto before = snapshot(dir_.path());
        const Outcome run = album({"new", taken});
        EXPECT_EQ(run.status, 1);
        expectOneSentence(run, taken + " already exists");
        EXPECT_TRUE(snapshot(dir_.path()) == before) << "a file changed";
    }
    EXPECT_EQ(TempDir::readFile(linked), "");

    // A temporary file left by a save that died is cleared on the way.
    dir_.writeFile(std::string("work/") + kTemp, "half an album");
    const std::string fresh = file("fresh.alb");
    EXPECT_EQ(album({"new", fresh}).status, 0);
    EXPECT_FALSE(fs::exists(file(kTemp)));
}

TEST_F(CliTest, FailedSavesSayWhy) {
    const std::string family = sampleAlbum();
    const std::string bytes = TempDir::readFile(family);
    const std::string temp = file(kTemp);
    struct Case {
        const char* what;
        bool rootOnly;
        std::function<void()> plant;
        std::string cause;
    };
    const std::vector<Case> cases = {
        {"another user's temporary file", true,
         [&] {
             dir_.writeFile(std::string("work/") + kTemp, "planted");
             ASSERT_EQ(::chown(temp.c_str(), 65534, 65534), 0);
         },
         "CPVER10.TMP in its folder belongs to another user"},
        {"a link as the temporary file", false, [&] { fs::create_symlink(family, temp); },
         "CPVER10.TMP in its folder is not a file a save left (a link, a folder or a device)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.rootOnly && ::geteuid() != 0) continue;
        c.plant();
        fs::create_directories(file("sea"));
        // An edit, and a path change through the batch function.
        for (const std::vector<std::string>& command :
             {std::vector<std::string>{"add-category", family, "Lake"},
              std::vector<std::string>{"relocate", family, pictures() + "/beach", file("sea")}}) {
            SCOPED_TRACE(command[0]);
            const Outcome run = album(command);
            EXPECT_EQ(run.status, 1);
            expectOneSentence(
                run, family + " could not be written: " + c.cause + "; it is left as it was");
            EXPECT_EQ(TempDir::readFile(family), bytes);
            EXPECT_TRUE(fs::exists(fs::symlink_status(temp)));
        }
        fs::remove(temp);
    }

    // A save of another program that keeps the temporary file past the wait.
    {
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, LOCK_EX), 0);
        const Outcome run = album({"add-category", family, "Lake"});
        EXPECT_EQ(run.status, 1);
        expectOneSentence(run, family +
                                   " could not be written: another save in this folder is still "
                                   "writing CPVER10.TMP; it is left as it was");
        ::unlink(temp.c_str());
        ::close(fd);
        EXPECT_EQ(TempDir::readFile(family), bytes);
    }
    EXPECT_EQ(album({"add-category", family, "Lake"}).status, 0);
    EXPECT_FALSE(fs::exists(temp));
}

// Whether the album program running as `pid` has `folder` open. Of what
// these commands do, only a save opens its folder before the rename: to
// lock it, and it waits there while another holds the lock. (Before the
// program is started, the forked test has its own descriptors still.)
bool hasOpen(pid_t pid, const fs::path& folder) {
    const std::string proc = "/proc/" + std::to_string(pid);
    std::error_code error;
    if (fs::read_symlink(proc + "/exe", error) != fs::canonical(binDir() + "/album")) return false;
    fs::directory_iterator fd(proc + "/fd", error);
    for (; !error && fd != fs::directory_iterator(); fd.increment(error)) {
        std::error_code gone;
        if (fs::read_symlink(fd->path(), gone) == folder) return true;
    }
    return false;
}

// Another program's file takes the name while a command is under way. The
// command's save is held at the folder's lock, as a save of another album
// in that folder would hold it, until the file is in place: the race is
// lost every time. The other program's file stays as it made it, the
// command says so and fails, and nothing of the command's is left.
TEST_F(CliTest, AnotherProgramsFileUnderTheNameIsNeverSavedOver) {
    const std::string family = sampleAlbum();
    const std::string source = sampleAlbum("source.alb");
    const std::string other = file("other.alb");
    ok({"new", other});
    ok({"add-category", other, "Theirs"});
    const std::string theirs = TempDir::readFile(other);
    // What the other program does to the name.
    const auto moveOver = [&](const std::string& name) {
        const std::string from = fs::path(name).parent_path() / "theirs.alb";
        ASSERT_EQ(::rename(from.c_str(), name.c_str()), 0);
    };
    const auto write = [&](const std::string& name, int how) {
        const int fd = ::open(name.c_str(), O_WRONLY | how, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, theirs.data(), theirs.size()), ssize_t(theirs.size()));
        ::close(fd);
    };
    const auto inPlace = [&](const std::string& name) { write(name, O_TRUNC); };
    const auto create = [&](const std::string& name) { write(name, O_CREAT | O_EXCL); };

    const std::string changed =
        " was changed by another program since it was opened; it is left as the other program "
        "made it, and these changes were not saved";
    const std::string mergeChanged =
        " was changed by another program during the merge; it is left as the other program "
        "made it, and the merge was not written";
    struct Case {
        std::string what;
        std::vector<std::string> args;  // "" stands for the album
        bool exists;                    // the album is there at the start
        std::function<void(const std::string&)> meddle;
        std::string message;  // after the album's name
    };
    const std::vector<Case> cases = {
        {"moved over the album", {"add-category", "", "Lake"}, true, moveOver, changed},
        {"written into the album", {"add-category", "", "Lake"}, true, inPlace, changed},
        {"moved over a merge's target", {"merge", "", source}, true, moveOver, mergeChanged},
        {"written into a merge's target", {"merge", "", source}, true, inPlace, mergeChanged},
        {"made as a merge's new target",
         {"merge", "", source},
         false,
         create,
         " was created by another program during the merge; it is left as it is, and the merge "
         "was not written"},
        {"made as a new album",
         {"new", ""},
         false,
         create,
         " was created by another program meanwhile; it is left as it is, and nothing was "
         "written"},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = dir_.subdir("case" + std::to_string(++number));
        const std::string name = folder + "/album.alb";
        if (c.exists) fs::copy_file(family, name);
        dir_.writeFile("case" + std::to_string(number) + "/theirs.alb", theirs);
        std::vector<std::string> args = c.args;
        for (std::string& a : args)
            if (a.empty()) a = name;

        const int lock = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(lock, 0);
        ASSERT_EQ(::flock(lock, LOCK_EX), 0);
        Child child(binDir() + "/album", args, env_);
        ASSERT_TRUE(child.started());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!hasOpen(child.pid(), fs::canonical(folder)) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_TRUE(hasOpen(child.pid(), fs::canonical(folder))) << "the save never began";
        c.meddle(name);
        const auto left = snapshot(folder);  // what the other program left
        ::close(lock);

        const Outcome run = child.finish(std::chrono::seconds(60));
        EXPECT_EQ(run.status, 1) << run.err;
        const std::vector<std::string> lines = run.errLines();
        EXPECT_EQ(lines.empty() ? "" : lines.back(), "album: " + name + c.message) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(TempDir::readFile(name), theirs);
        EXPECT_TRUE(snapshot(folder) == left) << "a file changed";
        int entries = 0;
        for (const auto& entry : fs::directory_iterator(folder)) {
            EXPECT_NE(entry.path().filename(), kTemp);
            if (!isVersionsFolder(entry.path().filename().string())) ++entries;
        }
        EXPECT_EQ(entries, int(left.size())) << "a file was left beside it";
    }
}

// A small file system of the test's own (root only): full, then read-only.
TEST_F(CliTest, FullAndReadOnlyFoldersAreNamed) {
    const SmallFileSystem small(dir_.subdir("small"));
    if (!small.mounted()) GTEST_SKIP() << "cannot mount a small file system here";
    const std::string& mount = small.path();

    const std::string big = mount + "/big.alb";
    ASSERT_TRUE(writeAlbumFile(big, largeAlbumSpec(4000)));
    const std::string bytes = TempDir::readFile(big);
    const Outcome full = album({"add-category", big, "Lake"});
    EXPECT_EQ(full.status, 1);
    expectOneSentence(full, big + " could not be written: the disk is full; it is left as it was");
    EXPECT_EQ(TempDir::readFile(big), bytes);

    const std::string source = sampleAlbum();
    ASSERT_EQ(::mount(nullptr, mount.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    const std::string made = mount + "/made.alb";
    const Outcome created = album({"new", made});
    EXPECT_EQ(created.status, 1);
    expectOneSentence(created, made + " cannot be created: the folder is read-only");
    const Outcome merged = album({"merge", mount + "/merged.alb", source});
    EXPECT_EQ(merged.status, 1);
    EXPECT_NE(merged.err.find("could not be written: the folder is read-only"), std::string::npos)
        << merged.err;
    std::vector<std::string> entries;
    for (const auto& entry : fs::directory_iterator(mount))
        if (!isVersionsFolder(entry.path().filename().string()))
            entries.push_back(entry.path().filename());
    EXPECT_EQ(entries, std::vector<std::string>{"big.alb"});
}

}  // namespace
