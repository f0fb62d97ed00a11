// Eight processes at once on the same three albums, for a few seconds:
// they open, edit, save, merge into (MERGEALBUMS) and print them, and the
// albums must come out whole and consistent.
//
// Why the check below is sound. Every process owns one category in each
// album, "P<n>", and is the only one ever to change it. It edits in
// cycles: open the album (initialize), change its own category, save()
// under the album's own path, destroy the album object. An album opens
// read-write only when no other process has it open at all, and it keeps
// that open, deny-write, until its save has renamed the new file into
// place; a merge holds its target the same way from reading to saving.
// So the cycles of one album follow one another: each reads what the one
// before saved, and the last successful save of a process's category is
// what every later save carries forward. Hence, at any time, and at the
// end:
//  - the album opens with result 0;
//  - category P<n> holds exactly the pictures, in order, of process n's
//    last successful save of that album (checked by each process whenever
//    it opens the album, and by the test at the end);
//  - a category merged from a source holds exactly that source's pictures
//    when some merge of it succeeded (merging again adds nothing), and does
//    not exist when none did;
//  - no category holds a picture twice, and no "CPVER10.TMP" is left.
// Refusals are expected and counted, not failures: an album open in
// another process opens read-only or not at all (2), a save finds the
// temporary file of a save in the same directory (4), a merge finds its
// target or source busy (2) or its target open elsewhere for reading (11).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "album/album.h"
#include "album/album_view.h"
#include "batch/batch.h"
#include "group/group.h"
#include "platform/notebook/notebook.h"
#include "platform/objects/can.h"
#include "platform/objects/item.h"
#include "platform/objects/tab.h"
#include "support/album_files.h"
#include "support/album_snapshot.h"
#include "support/recording_printer.h"
#include "support/temp_dir.h"
#include "support/test_meter.h"

namespace {

constexpr int kProcesses = 8;
constexpr int kAlbums = 3;
constexpr int kSources = 2;
constexpr auto kRunTime = std::chrono::seconds(8);
constexpr HWND kOwner = 5;

std::string ownCategory(int process) {
    return "P" + std::to_string(process);
}

// The sources' categories; no process owns one of these names.
AlbumSpec sourceSpec(int k) {
    AlbumSpec spec;
    const std::string s = std::to_string(k);
    spec.tabs = {{"Source " + s + " birds",
                  {{"/src" + s + "/owl.jpg", "Owl", "night"},
                   {"/src" + s + "/jay.jpg", "Jay", ""},
                   {"/src" + s + "/wren.jpg", "", "small"}}},
                 {"Source " + s + " trees",
                  {{"/src" + s + "/oak.jpg", "Oak", ""}, {"/src" + s + "/yew.jpg", "Yew", "old"}}}};
    return spec;
}

AlbumSpec baseSpec() {
    AlbumSpec spec;
    spec.tabs = {{"Base", {{"/base/one.jpg", "One", ""}, {"/base/two.jpg", "Two", "k"}}, true, 0}};
    return spec;
}

std::vector<std::string> picturePaths(TTab* tab) {
    std::vector<std::string> paths;
    if (tab == nullptr) return paths;
    char text[kPathCapacity];
    CAN* can = tab->getCan();
    for (int i = 0; i < can->count(); ++i)
        paths.push_back(static_cast<TItem*>(can->at(i))->getFileName(text, sizeof text));
    return paths;
}

TTab* tabNamed(TAlbum& album, const std::string& name) {
    CAN* tabs = album.getCurrentTabCan();
    for (int i = 0; tabs != nullptr && i < tabs->count(); ++i) {
        auto* tab = static_cast<TTab*>(tabs->at(i));
        if (tab->hasName(name.c_str())) return tab;
    }
    return nullptr;
}

struct Paths {
    std::string albums[kAlbums];
    std::string sources[kSources];
    std::string dirs[2];  // where the albums lie: two share one directory
    std::string logs;
    std::string settings;
};

// ---- one process ----

class Worker {
public:
    Worker(int process, const Paths& paths)
        : n_(process), paths_(paths), rng_(process * 7919 + 17) {}

    int run(std::chrono::steady_clock::time_point deadline) {
        while (std::chrono::steady_clock::now() < deadline) {
            const int album = static_cast<int>(rng_() % kAlbums);
            const unsigned op = rng_() % 10;
            if (op < 6) {
                edit(album);
            } else if (op < 8) {
                merge(album, static_cast<int>(rng_() % kSources));
            } else {
                print(album);
            }
        }
        return writeLog() && violations_.empty() ? 0 : 1;
    }

private:
    void violation(const std::string& what) { violations_.push_back(what); }

    // Opens the album; on 0 checks the process's own category against its
    // last successful save.
    int open(TAlbum& album, int a) {
        const int result = album.initialize(kOwner, 0, 0);
        if (result == kAlbumNotOpened) {
            ++busy_;
            return result;
        }
        if (result != kAlbumOk) {
            violation("album " + std::to_string(a) + " opened with " + std::to_string(result));
            return result;
        }
        const std::vector<std::string> mine = picturePaths(tabNamed(album, ownCategory(n_)));
        if (mine != saved_[a]) {
            violation("album " + std::to_string(a) + ": own category holds " +
                      std::to_string(mine.size()) + " pictures, the last save " +
                      std::to_string(saved_[a].size()) +
                      (saved_[a].empty() ? "" : ", ending in " + saved_[a].back()));
        }
        return result;
    }

    void edit(int a) {
        const std::string& path = paths_.albums[a];
        TAlbumView notebook;
        TAlbum album(&notebook, path.c_str());
        notebook.setAlbum(&album);
        if (open(album, a) != kAlbumOk) return;
        if (album.isWritable() == 0) {
            ++readOnly_;
            return;
        }
        // Sometimes a second round of changes and a second save on the
        // same album object, as a user saving twice.
        const int rounds = rng_() % 3 == 0 ? 2 : 1;
        for (int round = 0; round < rounds; ++round) {
            TTab* mine = tabNamed(album, ownCategory(n_));
            if (mine == nullptr) {
                mine = new TTab(kOwner, ownCategory(n_).c_str(), album.getPStrDict(),
                                album.getPBagMngr());
                if (album.addNewTab(mine, nullptr, 1) == 0) {
                    delete mine;
                    violation("own category refused");
                    return;
                }
            }
            album.setCurrentTab(mine);
            const std::string picture = "/stress/p" + std::to_string(n_) + "/a" +
                                        std::to_string(a) + "-" + std::to_string(++seq_) + ".jpg";
            auto* item = new TItem(kOwner, picture.c_str(), "caption", "stress",
                                   album.getPStrDict(), album.getPBagMngr());
            if (album.addItem(kOwner, item, nullptr) != 1) {
                delete item;
                violation("a new picture was refused");
                return;
            }
            if (rng_() % 4 == 0 && mine->getCan()->count() > 1) {
                auto* first = static_cast<TItem*>(mine->getCan()->at(0));
                notebook.setTarget(first);
                album.removeItem(kOwner, first, 0);
            }
            const std::vector<std::string> content = picturePaths(mine);
            const int result = album.save(0, path.c_str(), 0);
            if (result == kAlbumOk) {
                saved_[a] = content;
                ++saves_;
            } else if (result == kAlbumWriteFailed || result == kAlbumNotWritable) {
                // Another save's temporary file in the same directory, or
                // the album lost its file to another process after a save.
                ++refusedSaves_;
                return;
            } else {
                violation("save answered " + std::to_string(result));
                return;
            }
        }
    }

    void merge(int a, int k) {
        std::string target = paths_.albums[a];
        std::string source = paths_.sources[k];
        char* list[] = {source.data()};
        int result = -1;
        MERGEALBUMS(target.data(), list, 1, nullptr, kOwner, 0, &result);
        if (result == kAlbumOk) {
            ++merges_;
            merged_.insert({a, k});
        } else if (result == kAlbumNotOpened || result == kAlbumWriteFailed ||
                   result == kAlbumNotWritable) {
            // Target or source busy, the temporary file busy, or the
            // target open only for reading because another has it open.
            ++refusedMerges_;
        } else {
            violation("merge answered " + std::to_string(result));
        }
    }

    void print(int a) {
        TAlbumView notebook;
        TAlbum album(&notebook, paths_.albums[a].c_str());
        notebook.setAlbum(&album);
        if (open(album, a) != kAlbumOk) return;
        RecordingPrinter printer;
        TestMeter meter;
        CAN* tabs = album.getCurrentTabCan();
        if (album.print(&printer, tabs, tabs, 0, 0, 1, 1, &meter, nullptr, 0) != 1 ||
            printer.pagesEnded() < 1 + tabs->count()) {
            violation("album " + std::to_string(a) + " did not print");
            return;
        }
        ++prints_;
    }

    bool writeLog() {
        std::ofstream log(paths_.logs + "/" + std::to_string(n_) + ".log");
        log << "counts " << saves_ << " " << refusedSaves_ << " " << merges_ << " "
            << refusedMerges_ << " " << prints_ << " " << busy_ << " " << readOnly_ << "\n";
        for (int a = 0; a < kAlbums; ++a)
            for (const std::string& p : saved_[a]) log << "own " << a << " " << p << "\n";
        for (const auto& [a, k] : merged_) log << "merged " << a << " " << k << "\n";
        for (const std::string& v : violations_) log << "violation " << v << "\n";
        return static_cast<bool>(log);
    }

    int n_;
    const Paths& paths_;
    std::minstd_rand rng_;
    int seq_ = 0;
    std::vector<std::string> saved_[kAlbums];  // own category at the last save
    std::set<std::pair<int, int>> merged_;
    std::vector<std::string> violations_;
    int saves_ = 0, refusedSaves_ = 0, merges_ = 0, refusedMerges_ = 0, prints_ = 0, busy_ = 0,
        readOnly_ = 0;
};

// ---- what the processes wrote down ----

struct Report {
    int counts[7] = {};
    std::vector<std::string> own[kAlbums];
    std::set<std::pair<int, int>> merged;
    std::vector<std::string> violations;
};

Report readReport(const std::string& file) {
    Report r;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "counts") {
            for (int& c : r.counts) words >> c;
        } else if (kind == "own") {
            int a = 0;
            std::string p;
            words >> a >> p;
            if (a >= 0 && a < kAlbums) r.own[a].push_back(p);
        } else if (kind == "merged") {
            int a = 0, k = 0;
            words >> a >> k;
            r.merged.insert({a, k});
        } else if (kind == "violation") {
            r.violations.push_back(line.substr(10));
        }
    }
    return r;
}

TEST(StressProcesses, EightProcessesEditSaveMergeAndPrintTheSameAlbums) {
    TempDir dir("stress");
    Paths paths;
    paths.dirs[0] = dir.subdir("shared");
    paths.dirs[1] = dir.subdir("alone");
    paths.albums[0] = paths.dirs[0] + "/first.alb";
    paths.albums[1] = paths.dirs[0] + "/second.alb";
    paths.albums[2] = paths.dirs[1] + "/third.alb";
    paths.logs = dir.subdir("logs");
    paths.settings = dir.subdir("settings");
    const std::string sources = dir.subdir("sources");
    std::string sourceBytes[kSources];
    for (int k = 0; k < kSources; ++k) {
        paths.sources[k] = sources + "/source" + std::to_string(k) + ".alb";
        ASSERT_TRUE(writeAlbumFile(paths.sources[k], sourceSpec(k)));
        sourceBytes[k] = TempDir::readFile(paths.sources[k]);
    }
    for (const std::string& a : paths.albums) ASSERT_TRUE(writeAlbumFile(a, baseSpec()));
    setSettingsDirectory(paths.settings);

    const auto deadline = std::chrono::steady_clock::now() + kRunTime;
    std::vector<pid_t> children;
    for (int n = 0; n < kProcesses; ++n) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0) << "fork failed";
        if (pid == 0) {
            setMessageBoxSink([](HWND, const char*, const char*, unsigned) { return IDOK; });
            setCursorSink([](HCURSOR) {});
            Worker worker(n, paths);
            _exit(worker.run(deadline));
        }
        children.push_back(pid);
    }
    for (int n = 0; n < kProcesses; ++n) {
        int status = 0;
        ASSERT_EQ(waitpid(children[n], &status, 0), children[n]);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "process " << n << " ended with status " << status;
    }

    Report reports[kProcesses];
    int totals[7] = {};
    std::set<std::pair<int, int>> merged;
    for (int n = 0; n < kProcesses; ++n) {
        reports[n] = readReport(paths.logs + "/" + std::to_string(n) + ".log");
        for (const std::string& v : reports[n].violations)
            ADD_FAILURE() << "process " << n << ": " << v;
        for (int i = 0; i < 7; ++i) totals[i] += reports[n].counts[i];
        merged.insert(reports[n].merged.begin(), reports[n].merged.end());
    }
    // Each kind of work got done, or the run would show nothing.
    EXPECT_GT(totals[0], kProcesses) << "successful saves";
    EXPECT_GT(totals[2], 0) << "successful merges";
    EXPECT_GT(totals[4], 0) << "prints";
    RecordProperty("saves", totals[0]);
    RecordProperty("refusedSaves", totals[1]);
    RecordProperty("merges", totals[2]);
    RecordProperty("refusedMerges", totals[3]);
    RecordProperty("prints", totals[4]);
    RecordProperty("busyOpens", totals[5]);

    for (int a = 0; a < kAlbums; ++a) {
        SCOPED_TRACE(paths.albums[a]);
        OpenedAlbum opened(paths.albums[a]);
        ASSERT_EQ(opened.result, kAlbumOk);
        TAlbum& album = *opened.album;
        // Every category: no picture twice.
        CAN* tabs = album.getCurrentTabCan();
        std::set<std::string> names;
        for (int i = 0; i < tabs->count(); ++i) {
            auto* tab = static_cast<TTab*>(tabs->at(i));
            char name[TTab::kNameSize];
            names.insert(tab->getName(name, sizeof name));
            const std::vector<std::string> pictures = picturePaths(tab);
            const std::set<std::string> distinct(pictures.begin(), pictures.end());
            EXPECT_EQ(distinct.size(), pictures.size()) << name << " holds a picture twice";
        }
        EXPECT_EQ(picturePaths(tabNamed(album, "Base")),
                  (std::vector<std::string>{"/base/one.jpg", "/base/two.jpg"}));
        // Each process's category is its last successful save.
        for (int n = 0; n < kProcesses; ++n)
            EXPECT_EQ(picturePaths(tabNamed(album, ownCategory(n))), reports[n].own[a])
                << "category of process " << n;
        // Merged categories: whole when merged, absent otherwise.
        for (int k = 0; k < kSources; ++k) {
            for (const TabSpec& t : sourceSpec(k).tabs) {
                std::vector<std::string> expected;
                if (merged.count({a, k}) != 0)
                    for (const PictureSpec& p : t.pictures) expected.push_back(p.path);
                std::vector<std::string> got = picturePaths(tabNamed(album, t.name));
                std::sort(expected.begin(), expected.end());
                std::sort(got.begin(), got.end());
                EXPECT_EQ(got, expected) << t.name;
            }
        }
        // Nothing else found its way in.
        for (const std::string& name : names) {
            const bool known = name == "Base" || (name.size() >= 2 && name[0] == 'P') ||
                               name.rfind("Source ", 0) == 0;
            EXPECT_TRUE(known) << "unexpected category " << name;
        }
    }
    for (const std::string& d : paths.dirs) {
        const std::vector<std::string> entries = directoryEntries(d);
        EXPECT_EQ(std::count(entries.begin(), entries.end(), "CPVER10.TMP"), 0) << d;
    }
    for (int k = 0; k < kSources; ++k)
        EXPECT_TRUE(TempDir::readFile(paths.sources[k]) == sourceBytes[k]) << "source changed";
}

}  // namespace
