// album print as a user runs it: where the PDF goes and what it never
// replaces, pictures that cannot print, and signals and kills during a
// reprint.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/album_files.h"
#include "support/cli_test.h"
#include "support/small_file_system.h"
#include "support/temp_dir.h"
#include "support/test_pictures.h"

namespace fs = std::filesystem;

using namespace cli_test;

namespace {

// Runs `album print` as a child process and checks its exit status, its messages and what is left
// on disk. CliPrintTest adds a search for leftover hidden files and a maker of albums big enough
// to interrupt; UnprintablePictures builds on it with pictures that go bad after they are added.
// Most tests prepare an album, often put() an old file where the PDF goes, print, and compare.
// put() overwrites a file in place; its ASSERT ends only put() itself, so the calling test runs on
// after a failed write.
void put(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

// Looks only at both ends: the header, and an end marker within the last 16 bytes, which a file
// cut short would lack. For fewer than 16 bytes the subtraction wraps round to a huge position,
// find() then gives npos, and the answer is false.
bool isPdf(const std::string& bytes) {
    return bytes.substr(0, 5) == "%PDF-" &&
           bytes.find("%%EOF", bytes.size() - 16) != std::string::npos;
}

class CliPrintTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        // Under the leak checker, its list of suppressions used would follow
        // the command's last line.
        const char* lsan = std::getenv("LSAN_OPTIONS");
        // Appended after the caller's own options, with a colon between, so those stay in force.
        // An unset variable comes back as null, which std::string must not be given.
        env_["LSAN_OPTIONS"] = std::string(lsan != nullptr ? lsan : "") + ":print_suppressions=0";
    }

    // The hidden files print leaves (or must not leave) in `dir`.
    std::vector<std::string> hidden(const std::string& dir) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) {
            const std::string name = entry.path().filename().string();
            if (name[0] == '.' && !isVersionsFolder(name)) names.push_back(name);
        }
        return names;
    }

    // An album of `categories` × `each` pictures, all of them real files
    // (copies of the sample pictures under their own names).
    std::string largeAlbum(const std::string& name, int categories, int each) {
        // Categories share their files, since a copy is named after its place in the category
        // alone: 40 × 300 gives 12000 pictures in the album but only 300 files on disk.
        const std::string from = pictures() + "/beach/beach-1.jpg";
        const std::string copies = dir_.subdir("copies");
        AlbumSpec spec;
        for (int t = 0; t < categories; ++t) {
            TabSpec tab{"Category " + std::to_string(t), {}};
            for (int p = 0; p < each; ++p) {
                const std::string copy = copies + "/" + std::to_string(p) + ".jpg";
                // Only the first category makes the copies; fs::copy_file would throw on a file
                // that already exists.
                if (!fs::exists(copy)) fs::copy_file(from, copy);
                tab.pictures.push_back({copy, "", ""});
            }
            spec.tabs.push_back(std::move(tab));
        }
        const std::string path = file(name);
        // Writes the album file directly, without running the command once per category and
        // picture.
        EXPECT_TRUE(writeAlbumFile(path, spec));
        return path;
    }
};

TEST_F(CliPrintTest, OutputThatIsNotARegularFileIsRefusedWithoutBlocking) {
    const std::string family = sampleAlbum();
    const std::string fifo = file("fifo.pdf");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const std::string socketPath = file("socket.pdf");
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path is a small fixed array, and strcpy below checks no length. Strictly less leaves
    // room for the closing null.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    // Binding is what creates the socket file at that path.
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string folder = dir_.subdir("work/folder.pdf");
    const std::string toFifo = file("to-fifo.pdf");
    // The links check that the kind of file is judged behind the link, while the message still
    // names the path the user gave.
    fs::create_symlink(fifo, toFifo);
    const std::string toNull = file("to-null.pdf");
    fs::create_symlink("/dev/null", toNull);

    const std::string regular = "; the PDF is written only to a regular file";
    struct Case {
        std::string output, message;
    } cases[] = {
        {fifo, fifo + " is a FIFO" + regular},
        {toFifo, toFifo + " is a FIFO" + regular},
        {socketPath, socketPath + " is a socket" + regular},
        {folder, folder + " is a folder"},
        {"/dev/null", "/dev/null is a device" + regular},
        {toNull, toNull + " is a device" + regular},
        {file("nowhere/out.pdf"), "the folder of " + file("nowhere/out.pdf") + " does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        // Taken afresh for every case over the whole test directory, so a change is pinned to the
        // output that caused it.
        const auto before = snapshot(dir_.path());
        // A FIFO opened for writing would block until a reader came.
        Outcome run = album({"print", family, "-o", c.output});
        EXPECT_EQ(run.status, 1);
        expectOneSentence(run, c.message);
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(snapshot(dir_.path()) == before) << "a file changed";
        EXPECT_TRUE(hidden(work_).empty());
    }
    ::close(sock);
    // A print that renamed its result over the name would have turned these into regular files.
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(fs::is_symlink(toNull));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST_F(CliPrintTest, ALinkAsOutputHasItsTargetReplacedAndStays) {
    const std::string family = sampleAlbum();
    const std::string elsewhere = dir_.subdir("elsewhere");
    const std::string old = elsewhere + "/real.pdf";
    put(old, "an old PDF");
    // A mode unlike the usual 0644 of a new file, so that the check below can tell kept
    // permissions from default ones.
    ASSERT_EQ(::chmod(old.c_str(), 0640), 0);
    const std::string link = file("link.pdf");
    // A relative target counts from the folder of the link, not from where the command runs. The
    // dangling link below has an absolute target that doesn't exist yet, and the print has to
    // create it.
    fs::create_symlink("../elsewhere/real.pdf", link);
    const std::string dangling = file("dangling.pdf");
    fs::create_symlink(elsewhere + "/new.pdf", dangling);

    for (const std::string& output : {link, dangling}) {
        SCOPED_TRACE(output);
        Outcome run = album({"print", family, "-o", output});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "printed " + family + " to " + output + " (2 pages)\n");
        EXPECT_TRUE(fs::is_symlink(output));
    }
    // Compares the link's own text, so a link rewritten to an absolute path would fail too.
    EXPECT_EQ(fs::read_symlink(link), "../elsewhere/real.pdf");
    EXPECT_TRUE(isPdf(TempDir::readFile(old)));
    EXPECT_TRUE(isPdf(TempDir::readFile(elsewhere + "/new.pdf")));
    struct stat status {};
    ASSERT_EQ(::stat(old.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u) << "the replaced file keeps its permissions";
    // Both folders are searched, because a temporary file could be left beside the link or beside
    // its target.
    EXPECT_TRUE(hidden(work_).empty());
    EXPECT_TRUE(hidden(elsewhere).empty());
}

// The kernel's protected_symlinks rule, which our own check must apply since
// print opens the file a link names rather than the link: in a sticky,
// world-writable folder only a link of ours or of the folder's owner is
// followed. Run as root (as the tests are) so that links and folders can be
// given to another user.
TEST_F(CliPrintTest, ALinkAnotherUserPlantedInASharedFolderIsNotFollowed) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a link to another user takes root";
    const std::string family = sampleAlbum();
    const uid_t us = ::geteuid();
    const uid_t other = 65534;
    const std::string mine = dir_.subdir("mine");
    const std::string target = mine + "/secret";
    const std::string planted =
        " is a symbolic link another user made in a shared folder; it is not followed";
    struct Case {
        const char* what;
        mode_t folderMode;
        uid_t folderOwner, linkOwner;
        bool viaOwnLink;  // reached through a link of ours elsewhere first
        bool refused;
    } cases[] = {
        {"another user's link in a sticky shared folder", 01777, us, other, false, true},
        {"reached through a link of ours", 01777, us, other, true, true},
        {"our own link there", 01777, us, us, false, false},
        {"the folder owner's link", 01777, other, other, false, false},
        {"another user's link in a folder that is not sticky", 0777, us, other, false, false},
        {"another user's link in a sticky folder others cannot write", 01775, us, other, false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put(target, "not a PDF of ours to lose");
        ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
        const std::string shared = dir_.subdir(std::string("shared-") + c.what);
        ASSERT_EQ(::chmod(shared.c_str(), c.folderMode), 0);
        ASSERT_EQ(::chown(shared.c_str(), c.folderOwner, c.folderOwner), 0);
        const std::string link = shared + "/out.pdf";
        ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
        ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);
        std::string output = link;
        if (c.viaOwnLink) {
            output = file(std::string("via-") + c.what + ".pdf");
            ASSERT_EQ(::symlink(link.c_str(), output.c_str()), 0);
        }

        Outcome run = album({"print", family, "-o", output});
        if (c.refused) {
            EXPECT_EQ(run.status, 1);
            expectOneSentence(run, c.viaOwnLink ? output + " leads to " + link +
                                                      ", a symbolic link another user made in a "
                                                      "shared folder; it is not followed"
                                                : output + planted);
            EXPECT_EQ(run.out, "");
            EXPECT_TRUE(TempDir::readFile(target) == "not a PDF of ours to lose")
                << "the file the link names was replaced";
        } else {
            ASSERT_EQ(run.status, 0) << run.err;
            EXPECT_TRUE(isPdf(TempDir::readFile(target)));
        }
        EXPECT_TRUE(fs::is_symlink(link)) << "the link itself stays";
        struct stat status {};
        ASSERT_EQ(::stat(target.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0600u);
        EXPECT_TRUE(hidden(mine).empty());
        EXPECT_TRUE(hidden(shared).empty());
    }
}

// Pictures that cannot print are framed placeholders, listed with the
// reason; nothing of them is decoded and nothing blocks on them.
class UnprintablePictures : public CliPrintTest {
protected:
    void SetUp() override {
        CliPrintTest::SetUp();
        family_ = sampleAlbum();
        const std::string beach = pictures() + "/beach";
        const std::string extra = dir_.subdir("extra");
        // Each is a good picture when added, and something else by the print.
        for (const char* name : {"bomb.png", "fifo.jpg", "zero.jpg", "text.jpg"}) {
            fs::copy_file(beach + "/beach-1.jpg", extra + "/" + name);
            ok({"add", "--keep-duplicates", family_, "Beach", extra + "/" + name});
        }
        put(extra + "/bomb.png", pngClaiming(100000, 100000));
        fs::remove(extra + "/fifo.jpg");
        EXPECT_EQ(::mkfifo((extra + "/fifo.jpg").c_str(), 0644), 0);
        fs::remove(extra + "/zero.jpg");
        fs::create_symlink("/dev/zero", extra + "/zero.jpg");
        put(extra + "/text.jpg", "not a picture at all");
        fs::remove(beach + "/beach-4.jpg");
        expected_ = {
            "album:   " + beach + "/beach-4.jpg: it does not exist",
            "album:   " + extra + "/bomb.png: it has more than 256000000 pixels (--max-pixels)",
            "album:   " + extra + "/fifo.jpg: it is not a regular file",
            "album:   " + extra + "/zero.jpg: it is not a regular file",
            "album:   " + extra + "/text.jpg: it is not a picture that can be decoded",
        };
        pdf_ = file("family.pdf");
    }
    std::string family_, pdf_;
    std::vector<std::string> expected_;
};

TEST_F(UnprintablePictures, PrintAsPlaceholdersAndAreListed) {
    Outcome run = album({"print", family_, "-o", pdf_});
    ASSERT_EQ(run.status, 0) << run.err;
    // Five bad pictures neither fail the print nor drop out of it.
    EXPECT_EQ(run.out, "printed " + family_ + " to " + pdf_ + " (2 pages)\n");
    std::vector<std::string> lines = run.errLines();
    ASSERT_FALSE(lines.empty());
    // Other messages may come before the heading, but after it nothing except the expected list
    // may follow.
    const auto at =
        std::find(lines.begin(), lines.end(), "album: 5 pictures printed as placeholders:");
    ASSERT_NE(at, lines.end()) << run.err;
    EXPECT_EQ(std::vector<std::string>(at + 1, lines.end()), expected_);
    EXPECT_TRUE(isPdf(TempDir::readFile(pdf_)));
    if (haveProgram("pdftotext")) {
        std::string text;
        ASSERT_TRUE(runCommand("pdftotext '" + pdf_ + "' -", text));
        // The placeholder's frame carries the file's path.
        for (const char* name : {"bomb.png", "fifo.jpg", "zero.jpg", "text.jpg", "beach-4.jpg"})
            EXPECT_NE(text.find(name), std::string::npos) << name;
    }
}

// An interlaced PNG of 6000 × 6000 (a few kilobytes) would need its whole
// frame, 108 MB, and the rows libvips holds besides, to decode: more than
// one picture may take, so a placeholder with that reason. The same pixels
// stored row by row print.
TEST_F(CliPrintTest, APictureOverTheDecodingBudgetIsAPlaceholderWithItsReason) {
    const std::string family = sampleAlbum();
    const std::string interlaced = file("interlaced.png"), rows = file("rows.png");
    ASSERT_TRUE(writePlainPng(interlaced, 6000, 6000, true));
    ASSERT_TRUE(writePlainPng(rows, 6000, 6000, false));
    ok({"add-category", family, "Scans"});
    ok({"add", family, "Scans", interlaced, rows});
    const std::string pdf = file("family.pdf");
    Outcome run = album({"print", family, "-o", pdf});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = run.errLines();
    const auto at =
        std::find(lines.begin(), lines.end(), "album: 1 picture printed as a placeholder:");
    ASSERT_NE(at, lines.end()) << run.err;
    EXPECT_EQ(std::vector<std::string>(at + 1, lines.end()),
              std::vector<std::string>{"album:   " + interlaced +
                                       ": decoding it would take more than the 128 MiB one "
                                       "picture may take"});
    EXPECT_TRUE(isPdf(TempDir::readFile(pdf)));
}

TEST_F(UnprintablePictures, StrictLeavesTheOldPdfAndFails) {
    put(pdf_, "the PDF printed last week");
    Outcome run = album({"print", family_, "-o", pdf_, "--strict"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    std::vector<std::string> lines = run.errLines();
    const auto at =
        std::find(lines.begin(), lines.end(),
                  "album: 5 pictures could not be printed; with --strict no PDF is written");
    ASSERT_NE(at, lines.end()) << run.err;
    EXPECT_EQ(std::vector<std::string>(at + 1, lines.end()), expected_);
    // The old bytes are not a PDF at all, so any write to the file would show.
    EXPECT_EQ(TempDir::readFile(pdf_), "the PDF printed last week");
    EXPECT_TRUE(hidden(work_).empty());

    // The second run has no old file to protect; it must fail the same way and create none.
    fs::remove(pdf_);
    EXPECT_EQ(album({"print", family_, "-o", pdf_, "--strict"}).status, 1);
    EXPECT_FALSE(fs::exists(pdf_));
}

TEST_F(CliPrintTest, ThePixelLimitIsSettable) {
    const std::string family = sampleAlbum();  // four pictures of 800 × 600
    const std::string pdf = file("family.pdf");
    const struct Case {
        std::string limit;
        int status;
        int placeholders;
    } cases[] = {
        {"480000", 0, 0},
        {"479999", 0, 4},
        {"0", 2, -1},
        {"lots", 2, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        Outcome run = album({"print", family, "-o", pdf, "--max-pixels", c.limit});
        EXPECT_EQ(run.status, c.status) << run.err;
        if (c.status != 0) continue;
        std::size_t listed = 0;
        // The comparison counts as 1 or 0, so this adds up the lines that give the limit as the
        // reason.
        for (const std::string& line : run.errLines())
            listed += line.find(": it has more than " + c.limit + " pixels") != std::string::npos;
        EXPECT_EQ(int(listed), c.placeholders) << run.err;
    }
}

// A signal during a reprint: the old PDF stays as it was, the temporary
// file goes, and the command says it was cancelled.
TEST_F(CliPrintTest, SignalDuringAReprintKeepsTheOldPdf) {
    // Long enough that the print is still busy when the signal comes.
    const std::string large = largeAlbum("large.alb", 40, 300);
    const std::string pdf = file("large.pdf");
    for (int number : {SIGINT, SIGTERM, SIGHUP}) {
        // Without an old PDF the same signal must leave no file at all, and the last message
        // differs accordingly.
        for (bool old : {true, false}) {
            SCOPED_TRACE(std::to_string(number) + (old ? " over an old PDF" : " new"));
            if (old) put(pdf, "the good PDF of last week");
            Child child(binDir() + "/album", {"print", large, "-o", pdf}, env_);
            ASSERT_TRUE(child.started());
            // Waiting for the meter ensures that the signal meets a running print; sent earlier,
            // it could end the process before the handler exists.
            ASSERT_TRUE(child.readUntilErr("Printing - large.alb ("));
            // The handler is in place before the meter shows.
            ::kill(child.pid(), number);
            Outcome run = child.finish();
            // An ordinary exit status: the command catches the signal, cleans up and ends by
            // itself.
            EXPECT_EQ(run.status, 1) << run.err;
            EXPECT_EQ(run.out, "") << "never \"printed\"";
            // Only the last line is compared, since the meter has written to the same stream
            // before it.
            EXPECT_EQ(run.errLines().back(),
                      "album: printing was cancelled; " +
                          (old ? pdf + " is left as it was" : std::string("no PDF was written")));
            if (old) {
                EXPECT_EQ(TempDir::readFile(pdf), "the good PDF of last week");
            } else {
                EXPECT_FALSE(fs::exists(pdf));
            }
            // front() would be invalid on an empty list, but the message is evaluated only when
            // the check fails, and then there is a name to show.
            EXPECT_TRUE(hidden(work_).empty()) << hidden(work_).front();
            // Clears the name for the next round, which may need to start without a PDF. Removing
            // a missing file is no error.
            fs::remove(pdf);
        }
    }
}

// Killed at any moment of a reprint, the PDF is the old one or the new
// one, whole. Only the hidden temporary file of a killed print can stay,
// until the next print beside it.
TEST_F(CliPrintTest, KilledDuringAReprintLeavesTheOldOrTheNewPdf) {
    const std::string large = largeAlbum("large.alb", 2, 60);
    const std::string pdf = file("large.pdf");
    ok({"print", sampleAlbum(), "-o", pdf});
    const std::string old = TempDir::readFile(pdf);
    ASSERT_TRUE(isPdf(old));

    // The kills spread over one whole reprint, its end included.
    const auto start = std::chrono::steady_clock::now();
    const std::string printed = ok({"print", large, "-o", file("whole.pdf")});
    const auto whole = std::chrono::steady_clock::now() - start;
    const std::string pages = printed.substr(printed.rfind('(') + 1);
    fs::remove(file("whole.pdf"));

    std::mt19937 random(7);
    int sawOld = 0, sawNew = 0;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        Child child(binDir() + "/album", {"print", large, "-o", pdf}, env_);
        ASSERT_TRUE(child.started());
        std::this_thread::sleep_for(whole *
                                    std::uniform_real_distribution<double>(0.2, 1.5)(random));
        ::kill(child.pid(), SIGKILL);
        child.finish();
        const std::string now = TempDir::readFile(pdf);
        if (now == old) {
            ++sawOld;
            continue;
        }
        ++sawNew;
        ASSERT_TRUE(isPdf(now)) << "a PDF cut short took the name";
        if (haveProgram("pdfinfo")) {
            std::string info;
            ASSERT_TRUE(runCommand("pdfinfo '" + pdf + "'", info));
            EXPECT_NE(info.find(" " + pages.substr(0, pages.find(' ')) + "\n"), std::string::npos)
                << info;
        }
        put(pdf, old);  // the next round replaces the old PDF again
    }
    // Where the kills fell depends on the machine's load; either outcome is
    // right, so they are only recorded.
    RecordProperty("killed_before_the_new_pdf", sawOld);
    RecordProperty("killed_after_the_new_pdf", sawNew);
    for (const std::string& name : hidden(work_))
        EXPECT_EQ(name.rfind(".large.pdf.", 0), 0u) << name;
    // What the killed prints left, the next print removes.
    ok({"print", large, "-o", pdf});
    EXPECT_TRUE(hidden(work_).empty());
}

// Today's date as strftime writes it in the C locale.
std::string today(const char* format) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char out[32];
    return std::string(out, std::strftime(out, sizeof out, format, &local));
}

// The date stamp the album writes of itself: month/day/two-digit year.
std::string todaysStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return std::to_string(local.tm_mon + 1) + "/" + std::to_string(local.tm_mday) + "/" +
           today("%y");
}

// The texts of the pages are the album's own unless the user names them,
// and the date follows the user's locale for dates.
TEST_F(CliPrintTest, TitleHeadingAndFootAreTheAlbumsOwnUnlessGiven) {
    if (!haveProgram("pdftotext")) GTEST_SKIP() << "pdftotext is missing";
    const std::string family = sampleAlbum();
    ok({"add-category", family, "\xC3\x89t\xC3\xA9 2020"});
    ok({"add", family, "\xC3\x89t\xC3\xA9 2020", pictures() + "/city/city-1.jpg"});
    // A German locale made for the test where the machine has its source.
    const std::string locales = dir_.subdir("locales");
    std::string made;
    const bool german =
        haveProgram("localedef") &&
        runCommand("localedef -i de_DE -f UTF-8 '" + locales + "/de_DE.UTF-8' 2>&1 && echo made",
                   made) &&
        made.find("made") != std::string::npos;
    // glibc keeps the folders of LOCPATH for good: that is no leak of ours.
    const std::string lsan = env_["LSAN_OPTIONS"];
    dir_.writeFile("lsan-locales.supp", "leak:__argz_add_sep\n");
    struct Case {
        const char* locale;
        std::vector<std::string> options;
        std::vector<std::string> lines;  // each on the pages, in this order
    };
    const std::string stamp = "{stamp}";
    const std::vector<Case> cases = {
        {"C",
         {},
         {"Album family.alb", "Printed by Tirvanelle on " + stamp, "Beach Images",
          "Printed by Tirvanelle on " + stamp, "\xC3\x89t\xC3\xA9 2020 Images"}},
        {"C.UTF-8",
         {"--title", "Summers", "--heading", "{category} \xE2\x80\x94 {category}", "--foot",
          "Ours, {date}"},
         {"Summers", "Ours, " + stamp, "Beach \xE2\x80\x94 Beach", "Ours, " + stamp,
          "\xC3\x89t\xC3\xA9 2020 \xE2\x80\x94 \xC3\x89t\xC3\xA9 2020"}},
        {"de_DE.UTF-8", {"--heading", "Bilder"}, {"Printed by Tirvanelle on " + stamp, "Bilder"}},
        // A locale that is not there is the album's own form.
        {"xx_NOWHERE.UTF-8", {"--foot", "{date}"}, {stamp}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        const bool inGerman = std::string(c.locale) == "de_DE.UTF-8";
        if (inGerman && !german) continue;
        env_["LC_ALL"] = c.locale;
        if (inGerman) {
            env_["LOCPATH"] = locales;
            env_["LSAN_OPTIONS"] = lsan + ":suppressions=" + dir_.file("lsan-locales.supp");
        } else {
            env_.erase("LOCPATH");
            env_["LSAN_OPTIONS"] = lsan;
        }
        const std::string pdf = file("texts.pdf");
        std::vector<std::string> args{"print", family, "-o", pdf};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const std::string before = inGerman ? today("%d.%m.%Y") : todaysStamp();
        ok(args);
        const std::string after = inGerman ? today("%d.%m.%Y") : todaysStamp();
        std::string text;
        ASSERT_TRUE(runCommand("pdftotext -raw '" + pdf + "' -", text));
        // The stamp is the day's: either side of midnight.
        std::size_t at = 0;
        for (const std::string& line : c.lines) {
            std::size_t found = std::string::npos;
            for (const std::string& day : {before, after}) {
                std::string wanted = line;
                if (const std::size_t s = wanted.find(stamp); s != std::string::npos)
                    wanted.replace(s, stamp.size(), day);
                found = std::min(found, text.find(wanted + "\n", at));
            }
            ASSERT_NE(found, std::string::npos) << line << " after " << at << " in\n" << text;
            at = found + 1;
        }
        // A foot of the user's own replaces the album's on every page.
        if (std::find(c.options.begin(), c.options.end(), "--foot") != c.options.end()) {
            EXPECT_EQ(text.find("Tirvanelle"), std::string::npos) << text;
        }
    }
    const std::string pdf = file("refused.pdf");
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"--title", std::string(201, 't')},
          {"--foot", "two\nlines"},
          {"--heading", "tab\there"}}) {
        SCOPED_TRACE(bad[0]);
        std::vector<std::string> args{"print", family, "-o", pdf, bad[0], bad[1]};
        EXPECT_EQ(album(args).status, 2);
        EXPECT_FALSE(fs::exists(pdf));
    }
}

// What libvips would write to the terminal itself comes as the program's
// own warning, naming the picture; nothing reaches the terminal raw.
TEST_F(CliPrintTest, DecoderWarningsNameThePictureAndComeAsOurOwn) {
    const std::string family = sampleAlbum();
    // Whole at both ends, garbled in its pixels: libjpeg warns and goes on.
    std::string bytes = TempDir::readFile(pictures() + "/lake/lake-3.jpg");
    const std::size_t scan = bytes.find("\xFF\xDA");
    ASSERT_NE(scan, std::string::npos);
    ASSERT_GT(bytes.size(), scan + 5000);
    bytes.erase(scan + 2000, bytes.size() - scan - 5000);
    const std::string garbled = file("garbled.jpg");
    put(garbled, bytes);
    ok({"add", family, "Mountains", garbled});
    const Outcome run = album({"print", family, "-o", file("family.pdf")});
    ASSERT_EQ(run.status, 0) << run.err;
    bool named = false;
    for (const std::string& line : run.errLines()) {
        if (line.rfind("Printing - ", 0) == 0) continue;  // the progress meter's last state
        EXPECT_EQ(line.rfind("album: ", 0), 0u) << line;
        EXPECT_EQ(line.find("VIPS-WARNING"), std::string::npos) << line;
        named |= line.rfind("album: warning: " + garbled + ": ", 0) == 0;
    }
    EXPECT_TRUE(named) << run.err;
}

// A print onto a full disk says so, and leaves nothing of itself there.
TEST_F(CliPrintTest, APrintOntoAFullDiskSaysWhy) {
    const SmallFileSystem small(dir_.subdir("small"));
    if (!small.mounted()) GTEST_SKIP() << "cannot mount a small file system here";
    const std::string family = sampleAlbum();
    // Full but for a few kilobytes: the PDF's first pages fit, not all.
    const std::string filler = small.path() + "/filler";
    {
        std::ofstream out(filler, std::ios::binary);
        const std::string block(4096, 'x');
        while (out.write(block.data(), std::streamsize(block.size())) && out.flush()) {
        }
    }
    fs::resize_file(filler, fs::file_size(filler) - 8192);
    const std::string pdf = small.path() + "/family.pdf";
    const Outcome run = album({"print", family, "-o", pdf});
    EXPECT_EQ(run.status, 1);
    const std::vector<std::string> lines = run.errLines();
    EXPECT_EQ(lines.empty() ? "" : lines.back(),
              "album: " + pdf + " could not be written: the disk is full")
        << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(fs::exists(pdf));
    EXPECT_TRUE(hidden(small.path()).empty());
}

}  // namespace
