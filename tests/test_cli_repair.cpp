// Finding moved pictures and repairing the album, run as a user runs it:
// check --search (with and without --fix), relocate of a relative folder
// and relocate --picture.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support/cli_test.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace cli_test;

namespace {

class RepairTest : public CliTest {
protected:
    // A file of `name` below the test's folder, made with its folders.
    std::string touch(const std::string& name) {
        const std::string path = dir_.file(name);
        fs::create_directories(fs::path(path).parent_path());
        return dir_.writeFile(name, "picture " + name);
    }

    // An album whose one category Trips holds the given files.
    std::string albumOf(const std::vector<std::string>& files,
                        const std::string& category = "Trips") {
        const std::string path = file("trips.alb");
        if (!fs::exists(path)) ok({"new", path});
        ok({"add-category", path, category});
        std::vector<std::string> args{"add", path, category};
        for (const std::string& f : files) args.push_back(touch(f));
        ok(args);
        return path;
    }

    void move(const std::string& from, const std::string& to) {
        fs::create_directories(fs::path(dir_.file(to)).parent_path());
        fs::rename(dir_.file(from), dir_.file(to));
    }

    json pictures(const std::string& albumFile, const std::string& category = "Trips") {
        return json::parse(ok({"ls", "--json", albumFile, category}))["pictures"];
    }

    std::vector<std::string> paths(const std::string& albumFile,
                                   const std::string& category = "Trips") {
        std::vector<std::string> out;
        for (const json& p : pictures(albumFile, category)) out.push_back(p["path"]);
        return out;
    }

    // The command run from `cwd`, for relative paths.
    Outcome albumIn(const std::string& cwd, const std::vector<std::string>& args) {
        std::string script = "cd '" + cwd + "' && exec '" + binDir() + "/album'";
        for (const std::string& a : args) script += " '" + a + "'";
        Child child("/bin/sh", {"-c", script}, env_);
        EXPECT_TRUE(child.started());
        return child.finish();
    }

    std::string d(const std::string& name) { return dir_.file(name); }
};

// A whole folder moved elsewhere: one folder change is proposed, nothing
// is written without --fix, and --fix keeps captions and order.
TEST_F(RepairTest, AMovedFolderIsProposedOnceAndFixed) {
    const std::string trips =
        albumOf({"old/trip/a.jpg", "old/trip/b.jpg", "old/trip/c.jpg", "keep/d.jpg"});
    ok({"caption", trips, "Trips", "b.jpg", "On the ferry", "--keywords", "sea"});
    move("old/trip", "disk/archive/trip");
    touch("disk/archive/other/a.jpg");  // a second a.jpg: the folder decides
    const std::string before = TempDir::readFile(trips);

    Outcome proposed = album({"check", trips, "--search", d("disk")});
    EXPECT_EQ(proposed.status, 1) << proposed.err;
    EXPECT_EQ(proposed.out, "folder " + d("old/trip/") + " → " + d("disk/archive/trip/") +
                                "  (3 of 3 missing pictures under it are there)\n");
    EXPECT_EQ(proposed.errLines().back(),
              "album: 3 of 3 missing pictures of " + trips +
                  " can be found again (1 folder change, 0 pictures on its own); run with --fix "
                  "to change the album");
    EXPECT_EQ(TempDir::readFile(trips), before);

    Outcome asJson = album({"check", "--json", trips, "--search", d("disk")});
    EXPECT_EQ(asJson.status, 1);
    const json listed = json::parse(asJson.out);
    ASSERT_EQ(listed["folders"].size(), 1u);
    EXPECT_EQ(listed["folders"][0]["old"], d("old/trip/"));
    EXPECT_EQ(listed["folders"][0]["new"], d("disk/archive/trip/"));
    ASSERT_EQ(listed["missing"].size(), 3u);
    EXPECT_EQ(listed["missing"][0]["status"], "folder");
    EXPECT_EQ(listed["missing"][0]["candidates"].size(), 2u);
    EXPECT_EQ(listed["fixed"], false);

    Outcome fixed = album({"check", trips, "--search", d("disk"), "--fix"});
    EXPECT_EQ(fixed.status, 0) << fixed.err;
    EXPECT_EQ(fixed.errLines().back(), "album: repaired 3 of 3 missing pictures of " + trips +
                                           " (1 folder change, 0 pictures on its own); " + trips +
                                           " saved");
    EXPECT_EQ(paths(trips),
              (std::vector<std::string>{d("disk/archive/trip/a.jpg"), d("disk/archive/trip/b.jpg"),
                                        d("disk/archive/trip/c.jpg"), d("keep/d.jpg")}));
    EXPECT_EQ(pictures(trips)[1]["caption"], "On the ferry");
    EXPECT_EQ(pictures(trips)[1]["keywords"], "sea");
    EXPECT_EQ(album({"check", trips}).status, 0);
}

// Several folders searched at once, fixed with the result as JSON: a folder
// found under one, a single picture under the other, and the picture left
// where it was keeps its path.
TEST_F(RepairTest, SeveralSearchedFoldersFixedAsJson) {
    const std::string trips =
        albumOf({"old/one/1.jpg", "old/one/2.jpg", "old/two/3.jpg", "old/two/4.jpg"});
    move("old/one", "e1/one");
    move("old/two/3.jpg", "e2/loose/3.jpg");
    Outcome fixed = album({"check", "--json", trips, "--search", d("e1"), d("e2"), "--fix"});
    EXPECT_EQ(fixed.status, 0) << fixed.err;
    const json result = json::parse(fixed.out);
    EXPECT_EQ(result["fixed"], true);
    ASSERT_EQ(result["folders"].size(), 1u);
    EXPECT_EQ(result["folders"][0]["new"], d("e1/one/"));
    EXPECT_EQ(paths(trips), (std::vector<std::string>{d("e1/one/1.jpg"), d("e1/one/2.jpg"),
                                                      d("e2/loose/3.jpg"), d("old/two/4.jpg")}));
}

// A folder renamed deep in the tree, beside folders that stayed; sibling
// folders that moved together become one change of the folder around them.
TEST_F(RepairTest, RenamedAndMovedFoldersDeeperInTheTree) {
    const std::string trips = albumOf({"pics/2019/Ski/1.jpg", "pics/2019/Ski/2.jpg",
                                       "pics/2019/Beach/3.jpg", "pics/2019/Beach/4.jpg"});
    move("pics/2019/Ski", "pics/2019/Skiing");
    EXPECT_EQ(ok({"check", trips, "--search", d("pics"), "--fix"}),
              "folder " + d("pics/2019/Ski/") + " → " + d("pics/2019/Skiing/") +
                  "  (2 of 2 missing pictures under it are there)\n");
    EXPECT_EQ(paths(trips),
              (std::vector<std::string>{d("pics/2019/Skiing/1.jpg"), d("pics/2019/Skiing/2.jpg"),
                                        d("pics/2019/Beach/3.jpg"), d("pics/2019/Beach/4.jpg")}));

    move("pics", "moved/pics");
    EXPECT_EQ(ok({"check", trips, "--search", d("moved"), "--fix"}),
              "folder " + d("pics/2019/") + " → " + d("moved/pics/2019/") +
                  "  (4 of 4 missing pictures under it are there)\n");
    EXPECT_EQ(paths(trips)[0], d("moved/pics/2019/Skiing/1.jpg"));
    EXPECT_EQ(paths(trips)[3], d("moved/pics/2019/Beach/4.jpg"));
}

// Several files of one name: the longest shared tail of folder names
// wins; a tie is reported and left alone, and the trips is saved with
// the rest.
TEST_F(RepairTest, SeveralCandidatesTheLongerTailWinsATieIsLeftAlone) {
    const std::string trips = albumOf({"old/2019/Ski/IMG_1.jpg", "old/misc/IMG_2.jpg"});
    fs::remove_all(d("old"));
    touch("new/2019/Ski/IMG_1.jpg");
    touch("new/2020/Ski/IMG_1.jpg");
    touch("new/a/IMG_2.jpg");
    touch("new/b/IMG_2.jpg");
    const std::string lines =
        "Trips: " + d("old/2019/Ski/IMG_1.jpg") + " → " + d("new/2019/Ski/IMG_1.jpg") +
        "  (shares 2019/Ski with the old folder, the most of 2 files of that name)\n" +
        "Trips: " + d("old/misc/IMG_2.jpg") + " ambiguous: " + d("new/a/IMG_2.jpg") + ", " +
        d("new/b/IMG_2.jpg") + "  (2 files of that name, none in a folder like the old one)\n";
    Outcome proposed = album({"check", trips, "--search", d("new")});
    EXPECT_EQ(proposed.status, 1);
    EXPECT_EQ(proposed.out, lines);

    Outcome fixed = album({"check", trips, "--search", d("new"), "--fix"});
    EXPECT_EQ(fixed.status, 1) << "one picture is still missing";
    EXPECT_EQ(fixed.out, lines);
    EXPECT_EQ(paths(trips),
              (std::vector<std::string>{d("new/2019/Ski/IMG_1.jpg"), d("old/misc/IMG_2.jpg")}));
}

// A file the category already holds is never taken a second time; another
// category may take it.
TEST_F(RepairTest, AFileAlreadyInTheCategoryIsRefused) {
    const std::string trips = albumOf({"old/x.jpg", "new/x.jpg"});
    albumOf({"old/y/x.jpg"}, "Other");
    fs::remove(d("old/x.jpg"));
    fs::remove(d("old/y/x.jpg"));
    Outcome fixed = album({"check", trips, "--search", d("new"), "--fix"});
    EXPECT_EQ(fixed.status, 1);
    EXPECT_EQ(fixed.out, "Trips: " + d("old/x.jpg") + " → " + d("new/x.jpg") +
                             " refused: Trips already holds that file\n" +
                             "Other: " + d("old/y/x.jpg") + " → " + d("new/x.jpg") +
                             "  (the only file of that name)\n");
    EXPECT_EQ(paths(trips), (std::vector<std::string>{d("old/x.jpg"), d("new/x.jpg")}));
    EXPECT_EQ(paths(trips, "Other"), (std::vector<std::string>{d("new/x.jpg")}));

    const std::string before = TempDir::readFile(trips);
    Outcome none = album({"check", trips, "--search", d("new"), "--fix"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.errLines().back(), "album: no missing picture of " + trips +
                                          " can be repaired (1 picture is missing); nothing was "
                                          "changed");
    EXPECT_EQ(TempDir::readFile(trips), before);
}

// A folder change that would put a file twice into a category is not
// made: its pictures are taken one by one, and the double is refused.
TEST_F(RepairTest, AFolderChangeNeverDoublesAFile) {
    const std::string trips = albumOf({"old/a.jpg", "old/b.jpg", "new/a.jpg"});
    fs::remove_all(d("old"));
    touch("new/b.jpg");
    Outcome fixed = album({"check", trips, "--search", d("new"), "--fix"});
    EXPECT_EQ(fixed.status, 1);
    EXPECT_EQ(fixed.out, "Trips: " + d("old/a.jpg") + " → " + d("new/a.jpg") +
                             " refused: Trips already holds that file\n" +
                             "Trips: " + d("old/b.jpg") + " → " + d("new/b.jpg") +
                             "  (the only file of that name)\n");
    EXPECT_EQ(paths(trips),
              (std::vector<std::string>{d("old/a.jpg"), d("new/b.jpg"), d("new/a.jpg")}));
}

// Part of a folder moved: the pictures whose files stayed keep their
// paths, so the moved ones are taken one by one.
TEST_F(RepairTest, APictureWhoseFileIsThereKeepsItsPath) {
    const std::string trips = albumOf({"old/a.jpg", "old/b.jpg", "old/c.jpg"});
    move("old/a.jpg", "new/a.jpg");
    move("old/b.jpg", "new/b.jpg");
    touch("new/c.jpg");
    EXPECT_EQ(ok({"check", trips, "--search", d("new"), "--fix"}),
              "Trips: " + d("old/a.jpg") + " → " + d("new/a.jpg") +
                  "  (the only file of that name)\n" + "Trips: " + d("old/b.jpg") + " → " +
                  d("new/b.jpg") + "  (the only file of that name)\n");
    EXPECT_EQ(paths(trips),
              (std::vector<std::string>{d("new/a.jpg"), d("new/b.jpg"), d("old/c.jpg")}));
}

TEST_F(RepairTest, BadSearchesChangeNothing) {
    const std::string trips = albumOf({"old/a.jpg"});
    fs::remove(d("old/a.jpg"));
    const std::string before = TempDir::readFile(trips);
    const struct {
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        {{"check", trips, "--fix"}, 2, "--fix needs --search and the folders to look in"},
        {{"check", trips, "--search", d("nowhere")}, 1, d("nowhere") + " is not a folder"},
        {{"check", trips, "--search", d("old/b.jpg")}, 1, d("old/b.jpg") + " is not a folder"},
    };
    touch("old/b.jpg");
    for (const auto& c : cases) {
        Outcome run = album(c.args);
        EXPECT_EQ(run.status, c.status) << c.message;
        expectOneSentence(run, c.message);
    }
    Outcome nothing = album({"check", trips, "--search", d("old"), "--fix"});
    EXPECT_EQ(nothing.status, 1);
    EXPECT_EQ(nothing.out, "Trips: " + d("old/a.jpg") + " not found\n");
    EXPECT_EQ(TempDir::readFile(trips), before);
}

// relocate takes a relative folder from the current folder, as add does,
// and names the stored folders when nothing lies under the one given.
TEST_F(RepairTest, RelocateTakesRelativeFoldersAndNamesTheStoredOnes) {
    const std::string trips = albumOf({"pics/sea/a.jpg", "pics/sea/b.jpg", "pics/hill/c.jpg"});
    move("pics/sea", "photos/sea");
    Outcome moved = albumIn(dir_.path(), {"relocate", trips, "pics/sea", "photos/sea"});
    EXPECT_EQ(moved.status, 0) << moved.err;
    EXPECT_EQ(moved.out, "relocated 2 pictures of " + trips + " from " + d("pics/sea") + " to " +
                             d("photos/sea") + "\n");
    EXPECT_EQ(paths(trips), (std::vector<std::string>{d("photos/sea/a.jpg"), d("photos/sea/b.jpg"),
                                                      d("pics/hill/c.jpg")}));

    const std::string before = TempDir::readFile(trips);
    Outcome none = albumIn(dir_.path(), {"relocate", trips, "pics/see", "photos/see"});
    EXPECT_EQ(none.status, 1);
    expectOneSentence(none, "no picture of " + trips + " lies under " + d("pics/see") +
                                " (the nearest stored folders: " + d("pics/hill/") + ", " +
                                d("photos/sea/") + "); nothing was changed");
    EXPECT_EQ(TempDir::readFile(trips), before);
}

// One picture gets a new path and keeps its caption, keywords and place;
// the other pictures of its folder stay.
TEST_F(RepairTest, RelocateOnePicture) {
    const std::string trips = albumOf({"pics/a.jpg", "pics/b.jpg", "pics/c.jpg"});
    albumOf({"pics/b.jpg"}, "Best");
    ok({"caption", trips, "Trips", "b.jpg", "Harbour", "--keywords", "boats"});
    move("pics/b.jpg", "sorted/harbour.jpg");
    EXPECT_EQ(
        ok({"relocate", trips, "--picture", d("pics/b.jpg"), d("sorted/harbour.jpg")}),
        "relocated " + d("pics/b.jpg") + " to " + d("sorted/harbour.jpg") + " in Trips, Best\n");
    const json listed = pictures(trips);
    EXPECT_EQ(listed[0]["path"], d("pics/a.jpg"));
    EXPECT_EQ(listed[1]["path"], d("sorted/harbour.jpg"));
    EXPECT_EQ(listed[1]["caption"], "Harbour");
    EXPECT_EQ(listed[1]["keywords"], "boats");
    EXPECT_EQ(listed[2]["path"], d("pics/c.jpg"));
    EXPECT_EQ(paths(trips, "Best"), (std::vector<std::string>{d("sorted/harbour.jpg")}));

    // A folder as NEW keeps the file name; a relative OLD is found too.
    move("pics/c.jpg", "sorted/c.jpg");
    Outcome into = albumIn(dir_.path(), {"relocate", trips, "--picture", "pics/c.jpg", "sorted"});
    EXPECT_EQ(into.status, 0) << into.err;
    EXPECT_EQ(paths(trips)[2], d("sorted/c.jpg"));

    const std::string before = TempDir::readFile(trips);
    const struct {
        std::string old, to, message;
    } refused[] = {
        {d("pics/a.jpg"), d("sorted/c.jpg"),
         "Trips already holds " + d("sorted/c.jpg") + "; " + trips + " was not changed"},
        {d("pics/zzz.jpg"), d("sorted/zzz.jpg"),
         "no picture of " + trips + " is stored as " + d("pics/zzz.jpg")},
        {d("elsewhere/c.jpg"), d("x.jpg"),
         "no picture of " + trips + " is stored as " + d("elsewhere/c.jpg") +
             " (stored with that name: " + d("sorted/c.jpg") + ")"},
        {d("pics/a.jpg"), d("pics/a.jpg"),
         d("pics/a.jpg") + " is already stored as " + d("pics/a.jpg") + "; nothing was changed"},
    };
    for (const auto& r : refused) {
        Outcome run = album({"relocate", trips, "--picture", r.old, r.to});
        EXPECT_EQ(run.status, 1) << r.message;
        expectOneSentence(run, r.message);
    }
    EXPECT_EQ(TempDir::readFile(trips), before);
}

// Ctrl-C while the trees are walked: the search stops and nothing is
// written, also with --fix. The walk is held under way until the signal.
TEST_F(RepairTest, CtrlCStopsTheSearchWithNothingWritten) {
    const std::string trips = albumOf({"old/a.jpg"});
    move("old/a.jpg", "disk/a.jpg");
    for (int i = 0; i < 50; ++i) touch("disk/sub" + std::to_string(i) + "/x.jpg");
    const std::string before = TempDir::readFile(trips);
    env_["ALBUM_TEST_HOLD_WALK"] = "1";
    Child child(binDir() + "/album", {"check", trips, "--search", d("disk"), "--fix"}, env_);
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.readUntilErr("Looking for 1 missing picture - " + d("disk") + "\n"));
    ::kill(child.pid(), SIGINT);
    Outcome run = child.finish();
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.errLines().back(),
              "album: the search stopped at Ctrl-C; " + trips + " was not changed");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(TempDir::readFile(trips), before);
}

// Whether `number` is still waiting to be delivered to `pid` (an ended
// process has nothing more to wait for).
bool pending(pid_t pid, int number) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    const unsigned long long bit = 1ULL << (number - 1);
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("State:", 0) == 0 && line.find('Z') != std::string::npos) return false;
        if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0) {
            if (std::stoull(line.substr(7), nullptr, 16) & bit) return true;
        }
    }
    return false;
}

// Ctrl-C before the walk's meter is up, here while the command waits for
// the album: taken all the same, and the command ends as at the walk.
TEST_F(RepairTest, CtrlCBeforeTheSearchEndsItAsAtTheWalk) {
    const std::string trips = albumOf({"old/a.jpg"});
    move("old/a.jpg", "disk/a.jpg");
    const std::string before = TempDir::readFile(trips);
    const int lock = ::open(trips.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    Child child(binDir() + "/album",
                {"check", trips, "--search", d("disk"), "--fix", "--wait", "600"}, env_);
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.readUntilErr("waiting up to 600 seconds"));
    ::kill(child.pid(), SIGINT);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (pending(child.pid(), SIGINT) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ::close(lock);
    Outcome run = child.finish();
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.errLines().back(),
              "album: the search stopped at Ctrl-C; " + trips + " was not changed");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(TempDir::readFile(trips), before);
}

}  // namespace
