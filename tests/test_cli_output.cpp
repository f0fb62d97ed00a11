// What the album command writes: names shown safely on a terminal, JSON
// that stays valid whatever an album holds, and albums read at once by
// commands that only read, waited for by commands that write.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/output.h"
#include "support/cli_test.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using nlohmann::json;

using namespace cli_test;

namespace {

TEST(PlainText, ControlsAreEscapedAndBrokenUtf8Replaced) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string text, shown;
    };
    const std::vector<Case> cases = {
        {"Beach 2024", "Beach 2024"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8C\x8A", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8C\x8A"},
        {"a\nb", "a\\nb"},
        {"tab\there", "tab\\there"},
        {"cr\r", "cr\\r"},
        {"\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
        {"\x1b[2J", "\\x1b[2J"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"del\x7f", "del\\x7f"},
        {"csi\xC2\x9B"
         "2J",
         "csi\\u009b2J"},
        {"nbsp\xC2\xA0ok", "nbsp\xC2\xA0ok"},
        // Broken UTF-8: one replacement per broken character.
        {"bad\xFFz", "bad" + fffd + "z"},
        {"cut\xE2\x82", "cut" + fffd},
        {"cut\xE2\x82z", "cut" + fffd + "z"},
        {"\xC0\xAF", fffd + fffd},                        // overlong
        {"\xED\xA0\x80", fffd + fffd + fffd},             // a surrogate
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // past U+10FFFF
        {"\x80", fffd},
        // A backslash stays single unless it would start an escape.
        {"C:\\PICS\\BEACH.JPG", "C:\\PICS\\BEACH.JPG"},
        {"end\\", "end\\"},
        {"C:\\new\\x.jpg", "C:\\\\new\\\\x.jpg"},
        {"lit\\x1b", "lit\\\\x1b"},
        {"two\\\\", "two\\\\\\"},
        {"\\\x1b", "\\\\\\x1b"},
        {"\\t\\r\\u", "\\\\t\\\\r\\\\u"},
        {"\\\xC2\x9B", "\\\\\\u009b"},
        {"\\\xFF", "\\" + fffd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        const std::string shown = cli::plainText(c.text);
        EXPECT_EQ(shown, c.shown);
        for (unsigned char ch : shown) EXPECT_TRUE(ch >= 0x20 && ch != 0x7F) << int(ch);
    }
    // Different texts never look alike.
    std::vector<std::string> shown;
    for (const Case& c : cases) shown.push_back(cli::plainText(c.text));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        for (std::size_t j = i + 1; j < cases.size(); ++j) {
            if (cases[i].text != cases[j].text && shown[i] == shown[j] &&
                shown[i].find(fffd) == std::string::npos)
                ADD_FAILURE() << "two texts show as " << shown[i];
        }
    }
}

// Picture files whose names carry what a terminal would obey.
class HostileNamesTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        album_ = sampleAlbum();
        folder_ = dir_.subdir("hostile");
        for (const std::string& name : names()) {
            dir_.writeFile("hostile/" + name, "not really a picture: " + name);
            ok({"add", album_, "Mountains", folder_ + "/" + name});
        }
    }
    static std::vector<std::string> names() {
        return {"title\x1b]0;owned\x07.jpg", "two\nMountains: forged-line.jpg", "del\x7f.jpg",
                "csi\xC2\x9B"
                "2J.jpg",
                "broken\xFF.jpg"};
    }
    std::string album_, folder_;
};

TEST_F(HostileNamesTest, PlainOutputShowsEscapesOnly) {
    for (const std::string& name : names()) fs::remove(folder_ + "/" + name);
    const std::vector<std::vector<std::string>> commands = {
        {"ls", album_, "Mountains"}, {"find", album_, "mountains"},
        {"find", album_, ".jpg"},    {"next", album_, "title"},
        {"check", album_},           {"info", album_},
    };
    for (const auto& args : commands) {
        SCOPED_TRACE(args.at(0) + " " + args.back());
        Outcome run = album(args);
        EXPECT_LE(run.status, 1) << run.err;
        for (const std::string* text : {&run.out, &run.err}) {
            for (unsigned char c : *text) {
                if (c == '\n') continue;
                ASSERT_TRUE(c >= 0x20 && c != 0x7F) << "a raw control character: " << *text;
            }
            EXPECT_EQ(text->find("\xFF"), std::string::npos);
            EXPECT_EQ(text->find("\xC2\x9B"), std::string::npos);
        }
    }
    // One line per picture: no name forges another.
    const std::string listing = ok({"ls", album_, "Mountains"});
    EXPECT_NE(listing.find("/title\\x1b]0;owned\\x07.jpg\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("/two\\nMountains: forged-line.jpg\n"), std::string::npos);
    EXPECT_NE(listing.find("/broken\xEF\xBF\xBD.jpg\n"), std::string::npos);
    EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 6);
    Outcome check = album({"check", album_});
    EXPECT_EQ(std::count(check.out.begin(), check.out.end(), '\n'), 5);
    EXPECT_NE(check.err.find("5 of 9 picture files"), std::string::npos) << check.err;

    // Messages quoting what the user typed are escaped too.
    Outcome typed = album({"ls", album_, "Lake\x1b[2J"});
    expectOneSentence(typed, album_ + " has no category named \"Lake\\x1b[2J\"");
}

TEST_F(HostileNamesTest, JsonKeepsEveryTextAndEscapesControls) {
    for (const std::string& name : names()) fs::remove(folder_ + "/" + name);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"ls", "--json", album_, "Mountains"},
          std::vector<std::string>{"find", "--json", album_, ".jpg"},
          std::vector<std::string>{"check", "--json", album_}}) {
        SCOPED_TRACE(args.at(0));
        Outcome run = album(args);
        for (unsigned char c : run.out) {
            if (c == '\n') continue;
            ASSERT_TRUE(c >= 0x20 && c != 0x7F) << run.out;
        }
        EXPECT_EQ(run.out.find("\xC2\x9B"), std::string::npos);
        const json doc = json::parse(run.out);  // valid, broken UTF-8 and all
        std::vector<std::string> paths;
        const json& list = args[0] == "ls"     ? doc["pictures"]
                           : args[0] == "find" ? doc["matches"]
                                               : doc["missing"];
        for (const json& entry : list) paths.push_back(entry["path"]);
        // Written entry by entry as it goes: each entry whole on a line.
        std::size_t entries = 0;
        std::istringstream lines(run.out);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("    {", 0) != 0) continue;
            if (line.back() == ',') line.pop_back();
            EXPECT_EQ(json::parse(line), list.at(entries++)) << line;
        }
        EXPECT_EQ(entries, list.size());
        for (const std::string& name : names()) {
            const std::string path = folder_ + "/" + name;
            const bool broken = name.find('\xFF') != std::string::npos;
            const std::string expected = broken ? folder_ + "/broken\xEF\xBF\xBD.jpg" : path;
            EXPECT_NE(std::find(paths.begin(), paths.end(), expected), paths.end()) << expected;
        }
    }
    const json found = json::parse(ok({"find", "--json", album_, ".jpg"}));
    EXPECT_EQ(found["count"], 9);
    EXPECT_EQ(found["matches"].size(), 9u);
    EXPECT_EQ(found["text"], ".jpg");
    EXPECT_EQ(found["kept"], false);
    const json checked = json::parse(album({"check", "--json", album_}).out);
    EXPECT_EQ(checked["pictures"], 9);
    EXPECT_EQ(checked["missing"].size(), 5u);
}

// An album command that holds its album for as long as the test wants. Its
// output goes to a pipe nobody reads, and a listing too long for the pipe
// holds it there; or its messages go to a pipe filled beforehand, so that
// its first message waits there.
class Holder {
public:
    enum class Blocked { Output, Messages };
    Holder(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
           Blocked blocked = Blocked::Output) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        if (blocked == Blocked::Messages) filled_ = fill(out[1]);
        const ExecArgs exec(binDir() + "/album", args, env);
        pid_ = ::fork();
        if (pid_ == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(blocked == Blocked::Output ? out[1] : null, 1);
            ::dup2(blocked == Blocked::Output ? null : out[1], 2);
            startAsFromATerminal();
            ::execve(exec.program(), exec.argv(), exec.envp());
            ::_exit(127);
        }
        ::close(out[1]);
        out_ = out[0];
        if (blocked == Blocked::Output) {
            // Its first result is written once the album is open and marked.
            char first;
            holding_ = ::read(out_, &first, 1) == 1;
        } else {
            holding_ = pid_ > 0 && filled_ > 0;
        }
    }
    ~Holder() { letGo(); }
    bool holding() const { return holding_; }
    // Ends it: the listing can no longer be written.
    void letGo() {
        if (out_ >= 0) ::close(out_);
        out_ = -1;
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    // Reads the pipe, so that the command goes on to its end; gives its
    // exit status, and in `text` what it wrote there.
    int drain(std::string& text) {
        std::string all;
        char buffer[65536];
        for (ssize_t n; (n = ::read(out_, buffer, sizeof buffer)) != 0;) {
            if (n > 0) all.append(buffer, std::size_t(n));
            if (n < 0 && errno != EINTR) break;
        }
        text = all.substr(std::min(filled_, all.size()));
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    // Fills the pipe that `fd` writes to; gives the number of bytes.
    static std::size_t fill(int fd) {
        const int flags = ::fcntl(fd, F_GETFL);
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
        std::size_t filled = 0;
        const char page[4096] = {};
        for (std::size_t size : {sizeof page, std::size_t(1)}) {
            for (ssize_t n; (n = ::write(fd, page, size)) > 0;) filled += std::size_t(n);
        }
        ::fcntl(fd, F_SETFL, flags);  // the command's writes block again
        return filled;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    std::size_t filled_ = 0;
    bool holding_ = false;
};

class SharingTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        album_ = sampleAlbum();
        // Enough lines to fill any pipe several times over.
        const std::string many = dir_.subdir("many");
        for (int i = 0; i < 3000; ++i)
            dir_.writeFile("many/a-picture-with-a-rather-long-name-" + std::to_string(i) + ".jpg",
                           "");
        ok({"add", album_, "Mountains", many});
    }
    std::string album_;
};

// A reader reads the album into memory and lets the file go before it
// answers: held in the middle of its listing, it holds nobody up, and it
// goes on listing the album as it read it.
TEST_F(SharingTest, AReaderLetsTheAlbumGoOnceItHasReadIt) {
    const int mountains = ls(album_)["categories"][1]["pictures"];
    Holder holder({"ls", album_, "Mountains"}, env_);
    ASSERT_TRUE(holder.holding());
    const json doc = json::parse(ok({"info", "--json", "--wait", "0", album_}));
    EXPECT_EQ(doc["writable"], true);
    EXPECT_EQ(doc["usedBy"], nullptr);
    // A writer goes on at once.
    const Outcome removed = album(
        {"rm", "--wait", "0", album_, "Mountains", "a-picture-with-a-rather-long-name-7.jpg"});
    EXPECT_EQ(removed.status, 0) << removed.err;
    EXPECT_EQ(removed.err, "");
    EXPECT_EQ(ls(album_)["categories"][1]["pictures"], mountains - 1);

    std::string listed;
    EXPECT_EQ(holder.drain(listed), 0);
    EXPECT_NE(listed.find("/a-picture-with-a-rather-long-name-7.jpg"), std::string::npos);
    EXPECT_NE(listed.find("/a-picture-with-a-rather-long-name-2999.jpg"), std::string::npos);
}

// Readers take no lock: whoever holds the album for editing, another
// program or an album command (a `check --search --fix` held in its walk),
// `ls`, `info`, `find`, `check` and `print` told not to wait answer at once
// from the album as last saved. A writer waits, saying so with the holder
// and the option, and says it again on giving up.
TEST_F(SharingTest, ReadersAnswerAtOnceWhoeverHoldsTheAlbumAndWritersNameTheHolder) {
    // Saved before any hold: the readers must see it.
    ok({"add-category", album_, "Lake"});
    const std::string lost = dir_.subdir("gone") + "/lost.jpg";
    dir_.writeFile("gone/lost.jpg", "");
    ok({"add", album_, "Lake", lost});
    fs::remove(lost);
    for (int i = 0; i < 20; ++i) {
        dir_.subdir("disk/sub" + std::to_string(i));
        dir_.writeFile("disk/sub" + std::to_string(i) + "/x.jpg", "");
    }
    const std::string pdf = dir_.subdir("out") + "/read.pdf";
    const std::string waitHint = " (--wait SECONDS sets how long)";

    struct Hold {
        const char* name;
        const char* holder;  // as the writer names it
    };
    for (const Hold& hold : {Hold{"a lock of another program", "another program"},
                             Hold{"an edit under way", "album check"}}) {
        SCOPED_TRACE(hold.name);
        int lock = -1;
        std::unique_ptr<Child> edit;
        if (std::string(hold.holder) == "another program") {
            lock = ::open(album_.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(lock, 0);
            ASSERT_EQ(::flock(lock, LOCK_EX), 0);
        } else {
            std::map<std::string, std::string> held = env_;
            held["ALBUM_TEST_HOLD_WALK"] = "1";
            edit = std::make_unique<Child>(
                binDir() + "/album",
                std::vector<std::string>{"check", album_, "--search", dir_.file("disk"), "--fix"},
                held);
            ASSERT_TRUE(edit->readUntilErr("Looking for 1 missing picture"));
            const json facts = json::parse(ok({"info", "--json", "--wait", "0", album_}));
            EXPECT_EQ(facts["usedBy"], "album check");
            EXPECT_EQ(facts["writable"], false);
        }

        const json listed = json::parse(ok({"ls", "--json", "--wait", "0", album_}));
        ASSERT_EQ(listed["categories"].size(), 3u);
        EXPECT_EQ(listed["categories"][2]["name"], "Lake");
        const json facts = json::parse(ok({"info", "--json", "--wait", "0", album_}));
        EXPECT_EQ(facts["pictures"], 3005);
        const json found =
            json::parse(ok({"find", "--json", "--wait", "0", album_, "long-name-2999"}));
        EXPECT_EQ(found["count"], 1);
        const Outcome checked = album({"check", "--json", "--wait", "0", album_});
        EXPECT_EQ(checked.status, 1) << checked.err;  // the lost picture, no wait
        EXPECT_EQ(json::parse(checked.out)["missing"].size(), 1u);
        EXPECT_EQ(checked.err.find("in use"), std::string::npos) << checked.err;
        fs::remove(pdf);
        const Outcome printed =
            album({"print", "--wait", "0", album_, "--category", "Beach", "-o", pdf});
        EXPECT_EQ(printed.status, 0) << printed.err;
        EXPECT_EQ(printed.err.find("in use"), std::string::npos) << printed.err;
        EXPECT_EQ(TempDir::readFile(pdf).substr(0, 5), "%PDF-");

        const Outcome refused = album({"add-category", "--wait", "0.2", album_, "Pond"});
        EXPECT_EQ(refused.status, 1);
        const std::vector<std::string> lines = refused.errLines();
        ASSERT_EQ(lines.size(), 2u) << refused.err;
        EXPECT_EQ(lines[0], "album: " + album_ + " is in use by " + hold.holder +
                                "; waiting up to 0.2 seconds" + waitHint);
        EXPECT_EQ(lines[1], "album: " + album_ + " is in use by " + hold.holder +
                                "; try again when it is done" + waitHint);

        if (edit) {
            ::kill(edit->pid(), SIGINT);
            const Outcome stopped = edit->finish();
            EXPECT_EQ(stopped.status, 1) << stopped.err;
        } else {
            // A writer that is waiting when the program lets go goes on.
            Child writer(binDir() + "/album", {"add-category", "--wait", "600", album_, "Pond"},
                         env_);
            ASSERT_TRUE(
                writer.readUntilErr(album_ + " is in use by another program; waiting up to"));
            ::close(lock);
            const Outcome added = writer.finish();
            EXPECT_EQ(added.status, 0) << added.err;
            EXPECT_EQ(ls(album_)["categories"].size(), 4u);
            ok({"rm-category", album_, "Pond"});
        }
    }
}

// A print reads the album and lets it go before it prints: while it
// prints, readers and writers go on at once, and the print says that the
// PDF shows the album as it was saved before the edit. The print is held
// under way by a test hook until the edit is done.
TEST_F(CliTest, AnEditDuringAPrintGoesOnAndThePrintSaysWhichAlbumItPrinted) {
    const std::string family = sampleAlbum();
    const std::string pdf = dir_.subdir("out") + "/family.pdf";
    // A minute before the edit, so that the two albums' times differ.
    struct stat read {};
    ASSERT_EQ(::stat(family.c_str(), &read), 0);
    const timespec earlier[2] = {{read.st_mtim.tv_sec - 60, 0}, {read.st_mtim.tv_sec - 60, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, family.c_str(), earlier, 0), 0);
    ASSERT_EQ(::stat(family.c_str(), &read), 0);
    char readAt[32];
    std::tm local{};
    ASSERT_NE(::localtime_r(&read.st_mtim.tv_sec, &local), nullptr);
    std::strftime(readAt, sizeof readAt, "%Y-%m-%d %H:%M:%S", &local);

    const std::string hold = file("print-held");
    env_["ALBUM_TEST_HOLD_PRINT"] = hold;
    Child print(binDir() + "/album", {"print", family, "-o", pdf}, env_);
    env_.erase("ALBUM_TEST_HOLD_PRINT");
    ASSERT_TRUE(print.started());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(hold) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(fs::exists(hold)) << "the print never got under way";

    EXPECT_NE(ok({"ls", "--wait", "0", family}).find("2 categories, 4 pictures"),
              std::string::npos);
    const Outcome added = album({"add-category", "--wait", "0", family, "Lake"});
    EXPECT_EQ(added.status, 0) << added.err;
    EXPECT_EQ(added.err, "");
    fs::remove(hold);

    const Outcome printed = print.finish(std::chrono::seconds(60));
    EXPECT_EQ(printed.status, 0) << printed.err;
    EXPECT_NE(printed.out.find("printed " + family + " to " + pdf), std::string::npos)
        << printed.out;
    const std::string told = "\nalbum: " + family +
                             " was changed while it was printed; the PDF shows it as saved at " +
                             readAt + "\n";
    EXPECT_NE(printed.err.find(told), std::string::npos) << printed.err;
    EXPECT_EQ(ls(family)["categories"].size(), 3u);
    EXPECT_EQ(TempDir::readFile(pdf).substr(0, 5), "%PDF-");
}

}  // namespace
