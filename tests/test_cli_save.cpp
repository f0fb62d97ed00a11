// What the album command says when a file is not an album, when `new`
// finds something under the name, when a save fails and when another
// program's file takes the name meanwhile: each cause in words, the file
// left as it was, nothing left beside it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "album/album.h"
#include "platform/system/savefolder.h"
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

// Whatever is found under the temporary name is left alone and named for
// what it is, in an edit and in the batch function's path change alike.
TEST_F(CliTest, FailedSavesSayWhatLiesUnderTheTemporaryName) {
    const std::string family = sampleAlbum();
    const std::string bytes = TempDir::readFile(family);
    const std::string temp = file(kTemp);
    const std::string notLeft = ", not a file a save left";
    // A file of ours that another program keeps locked, past the wait.
    int locked = -1;
    struct Case {
        const char* what;
        bool rootOnly;
        std::function<void()> plant;
        std::string cause;
    };
    const std::vector<Case> cases = {
        {"another user's file", true,
         [&] {
             dir_.writeFile(std::string("work/") + kTemp, "planted");
             ASSERT_EQ(::chown(temp.c_str(), 65534, 65534), 0);
         },
         "CPVER10.TMP in its folder belongs to another user"},
        {"a symbolic link", false, [&] { fs::create_symlink(family, temp); },
         "CPVER10.TMP in its folder is a symbolic link" + notLeft},
        {"a folder", false, [&] { fs::create_directory(temp); },
         "CPVER10.TMP in its folder is a folder" + notLeft},
        {"a named pipe", false, [&] { ASSERT_EQ(::mkfifo(temp.c_str(), 0600), 0); },
         "CPVER10.TMP in its folder is a named pipe" + notLeft},
        {"a socket", false,
         [&] {
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             ASSERT_GE(fd, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             ASSERT_LT(temp.size(), sizeof address.sun_path);
             std::memcpy(address.sun_path, temp.c_str(), temp.size() + 1);
             ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
             ::close(fd);
         },
         "CPVER10.TMP in its folder is a socket" + notLeft},
        {"a device", true,
         [&] { ASSERT_EQ(::mknod(temp.c_str(), S_IFCHR | 0600, ::makedev(1, 3)), 0); },
         "CPVER10.TMP in its folder is a device" + notLeft},
        {"another name of the album", false,
         [&] { ASSERT_EQ(::link(family.c_str(), temp.c_str()), 0); },
         "CPVER10.TMP in its folder is another name (a hard link) of this album"},
        {"a file another program keeps locked", false,
         [&] {
             locked = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
             ASSERT_GE(locked, 0);
             ASSERT_EQ(::flock(locked, LOCK_EX), 0);
         },
         "CPVER10.TMP in its folder is locked by another program"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.rootOnly && ::geteuid() != 0) continue;
        c.plant();
        struct stat planted {};
        ASSERT_EQ(::lstat(temp.c_str(), &planted), 0);
        fs::create_directories(file("sea"));
        for (const std::vector<std::string>& command :
             {std::vector<std::string>{"add-category", family, "Lake"},
              std::vector<std::string>{"relocate", family, pictures() + "/beach", file("sea")}}) {
            SCOPED_TRACE(command[0]);
            const Outcome run = album(command);
            EXPECT_EQ(run.status, 1);
            expectOneSentence(
                run, family + " could not be written: " + c.cause + "; it is left as it was");
            EXPECT_EQ(TempDir::readFile(family), bytes);
            struct stat after {};
            ASSERT_EQ(::lstat(temp.c_str(), &after), 0);
            EXPECT_EQ(after.st_ino, planted.st_ino);
            EXPECT_EQ(after.st_mode, planted.st_mode);
        }
        fs::remove(temp);
        if (locked >= 0) ::close(locked);
        locked = -1;
    }
    EXPECT_EQ(album({"add-category", family, "Lake"}).status, 0);
    EXPECT_FALSE(fs::exists(temp));
}

// A user who may only read the folder locks it, as a save of older days
// would have waited for: no save here is held by that, nor can that user
// reach the lock the saves take turns with.
TEST_F(CliTest, AnotherUsersLockOnTheFolderHoldsNoSave) {
    if (::geteuid() != 0) GTEST_SKIP() << "another user's process needs root to start";
    const std::string family = sampleAlbum();
    const std::string folder = fs::path(family).parent_path();
    // Readable by everyone, the way to the folder too.
    for (fs::path p = folder; p != p.root_path(); p = p.parent_path())
        if (p.string().size() >= dir_.path().size()) ::chmod(p.c_str(), 0755);

    const std::string turn = saveTurnPath(folder.c_str());
    int told[2], go[2];
    ASSERT_EQ(::pipe(told), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t reader = ::fork();
    if (reader == 0) {
        ::close(told[0]);
        ::close(go[1]);
        char answer = 'x';
        if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
            const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
            if (fd >= 0 && ::flock(fd, LOCK_EX) == 0) {
                // What the saves lock is out of this user's reach.
                const bool reached = ::open(turn.c_str(), O_RDONLY | O_CREAT, 0666) >= 0;
                answer = turn.empty() ? 'e' : reached ? 'r' : 'l';
            }
        }
        if (::write(told[1], &answer, 1) != 1) ::_exit(1);
        char c;
        (void)!::read(go[0], &c, 1);
        ::_exit(0);
    }
    ::close(told[1]);
    ::close(go[0]);
    ASSERT_GT(reader, 0);
    char answer = 0;
    ASSERT_EQ(::read(told[0], &answer, 1), 1);
    ::close(told[0]);
    EXPECT_EQ(answer, 'l') << "e: no turn folder, r: the other user reached the turn, x: no lock";

    const Outcome run = album({"add-category", family, "Lake"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(ok({"ls", family}).find("Lake"), std::string::npos);

    ASSERT_EQ(::write(go[1], "g", 1), 1);
    ::close(go[1]);
    int status = -1;
    ASSERT_EQ(::waitpid(reader, &status, 0), reader);
    EXPECT_EQ(status, 0);
}

// Whether the album program running as `pid` has `file` open. Of what
// these commands do, only a save opens its folder's turn before the
// rename: to lock it, and it waits there while another holds the lock.
// (Before the program is started, the forked test has its own descriptors
// still.)
bool hasOpen(pid_t pid, const fs::path& file) {
    const std::string proc = "/proc/" + std::to_string(pid);
    std::error_code error;
    if (fs::read_symlink(proc + "/exe", error) != fs::canonical(binDir() + "/album")) return false;
    fs::directory_iterator fd(proc + "/fd", error);
    for (; !error && fd != fs::directory_iterator(); fd.increment(error)) {
        std::error_code gone;
        if (fs::read_symlink(fd->path(), gone) == file) return true;
    }
    return false;
}

// Whether `signal` waits to be delivered to the process `pid`.
bool signalPending(pid_t pid, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    const unsigned long long bit = 1ULL << (signal - 1);
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0) {
            if (std::stoull(line.substr(7), nullptr, 16) & bit) return true;
        }
    }
    return false;
}

// A signal during an edit is said with what became of the edit: before the
// save (the command waits for the album another program holds) it is not
// saved; during the save (held at the turn of saves in its folder) the save
// ends and holds it.
TEST_F(CliTest, AnInterruptedEditSaysWhetherItWasSaved) {
    const std::string family = sampleAlbum();
    const std::string folder = fs::path(family).parent_path().string();
    const struct Case {
        const char* what;
        bool atTheFolder;  // held at the folder's turn of saves, else at the album's
        int status;
        std::string said;
    } cases[] = {
        {"before the save", false, 1,
         "album: interrupted: the edit of " + family + " was not saved; it is left as it was"},
        {"during the save", true, 0,
         "album: interrupted while " + family +
             " was saved: the save ended, and it holds the edit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = TempDir::readFile(family);
        const std::string held = c.atTheFolder ? saveTurnPath(folder.c_str()) : family;
        if (held.empty()) GTEST_SKIP() << "no private folder for the turn of saves";
        const int lock = ::open(held.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(lock, 0);
        ASSERT_EQ(::flock(lock, c.atTheFolder ? LOCK_EX : LOCK_SH), 0);
        Child child(binDir() + "/album",
                    {"add-category", family, std::string("Lake ") + c.what, "--wait", "60"}, env_);
        ASSERT_TRUE(child.started());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!hasOpen(child.pid(), fs::canonical(held)) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_TRUE(hasOpen(child.pid(), fs::canonical(held))) << "the command never waited";
        ::kill(child.pid(), SIGTERM);
        // The signal is taken before the lock is let go: the wait goes on.
        while (signalPending(child.pid(), SIGTERM) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ::close(lock);
        const Outcome run = child.finish(std::chrono::seconds(60));
        EXPECT_EQ(run.status, c.status) << run.err;
        const std::vector<std::string> lines = run.errLines();
        EXPECT_EQ(lines.empty() ? "" : lines.back(), c.said) << run.err;
        EXPECT_EQ(TempDir::readFile(family) != before, c.status == 0);
    }
}

// Another program's file takes the name while a command is under way. The
// command's save is held at the folder's turn, as a save of another album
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

        const std::string turn = saveTurnPath(folder.c_str());
        ASSERT_FALSE(turn.empty());
        const int lock = ::open(turn.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(lock, 0);
        ASSERT_EQ(::flock(lock, LOCK_EX), 0);
        Child child(binDir() + "/album", args, env_);
        ASSERT_TRUE(child.started());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!hasOpen(child.pid(), turn) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_TRUE(hasOpen(child.pid(), turn)) << "the save never began";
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

// An album file with other names: the save replaces this name's file, as
// every save does, and says that the other names keep the album as it was.
TEST_F(CliTest, ASaveSaysThatAnAlbumsOtherNamesKeepTheOldAlbum) {
    const std::string family = sampleAlbum();
    const std::string bytes = TempDir::readFile(family);
    struct Case {
        int others;
        std::string told;
    };
    const std::vector<Case> cases = {
        {1, "its other name (a hard link) keeps the album as it was before"},
        {2, "its 2 other names (hard links) keep the album as it was before"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.others);
        dir_.writeFile("work/family.alb", bytes);
        std::vector<std::string> names;
        for (int i = 0; i < c.others; ++i) {
            names.push_back(file("other" + std::to_string(i) + ".alb"));
            fs::remove(names.back());
            ASSERT_EQ(::link(family.c_str(), names.back().c_str()), 0);
        }
        const Outcome run = album({"add-category", family, "Lake"});
        EXPECT_EQ(run.status, 0) << run.err;
        expectOneSentence(run, family + " was saved as a new file; " + c.told);
        EXPECT_EQ(ls(family)["categories"].size(), 3u);
        for (const std::string& name : names) EXPECT_EQ(TempDir::readFile(name), bytes);
        // A name of its own from now on: nothing more to say.
        const Outcome again = album({"add-category", family, "Sea"});
        EXPECT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(again.err, "");
    }
}

// An album reached through a link, its own folder closed to this user:
// the folder named is the one the link leads to, not the link's.
TEST_F(CliTest, AFolderThatRefusesASaveThroughALinkIsNamed) {
    const char* setpriv = "/usr/bin/setpriv";
    if (::geteuid() != 0 || !fs::exists(setpriv))
        GTEST_SKIP() << "another user's command needs root and setpriv to start";
    const std::string family = sampleAlbum();
    const std::string closed = dir_.subdir("closed");
    const std::string album = closed + "/family.alb";
    fs::copy_file(family, album);
    const std::string bytes = TempDir::readFile(album);
    const std::string link = file("link.alb");
    fs::create_symlink(album, link);
    // The album may be written, its folder not, by the other user; the
    // link's folder may.
    ASSERT_EQ(::chmod(album.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(closed.c_str(), 0555), 0);
    ASSERT_EQ(::chmod(work_.c_str(), 0777), 0);
    for (fs::path p = dir_.path(); p != p.root_path(); p = p.parent_path())
        if (p.string().size() >= dir_.path().size()) ::chmod(p.c_str(), 0755);

    Child other(setpriv,
                {"--reuid=65534", "--regid=65534", "--clear-groups", binDir() + "/album",
                 "add-category", link, "Lake"},
                env_);
    ASSERT_TRUE(other.started());
    const Outcome run = other.finish();
    EXPECT_EQ(run.status, 1);
    expectOneSentence(run, link + " could not be written: the folder " + closed +
                               " it leads to is read-only for this user (permission denied); it "
                               "is left as it was");
    EXPECT_EQ(TempDir::readFile(album), bytes);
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
