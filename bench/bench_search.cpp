// Finding missing pictures in a tree of files: `album check FILE --search
// TREE` on an album whose pictures (a tenth of the tree's files) are all
// missing from their stored folders, beside `find TREE -type f | wc -l` on
// the same tree in the same run. Nine in ten pictures moved with their
// folders (found as one folder change), one in ten lay in one old folder
// of their own and is found picture by picture. BM_WalkTree times the walk alone.
//
// Tree sizes in files: $BENCH_SEARCH_SIZES (default "100000 1000000").
// The trees are made once and kept in $BENCH_SEARCH_DIR (default
// /tmp/albumengine-bench-search), since making 10^6 files takes a while.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "album/album.h"
#include "group/group.h"
#include "harness.h"
#include "ops/picture_search.h"
#include "platform/objects/bagmngr.h"
#include "platform/objects/can.h"
#include "platform/objects/item.h"
#include "platform/objects/strdict.h"
#include "platform/objects/tab.h"
#include "platform/system/istream.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFilesPerFolder = 100;
constexpr int kFoldersPerFolder = 100;
constexpr const char* kOldRoot = "/bench-moved-away/";
constexpr const char* kOldInbox = "/bench-inbox/";

std::vector<int> searchSizes() {
    std::vector<int> out;
    const char* text = std::getenv("BENCH_SEARCH_SIZES");
    std::istringstream in(text != nullptr ? text : "");
    for (long n; in >> n;)
        if (n >= kFilesPerFolder && n <= 20000000) out.push_back(static_cast<int>(n));
    if (out.empty()) out = {100000, 1000000};
    return out;
}

std::string baseDir() {
    const char* dir = std::getenv("BENCH_SEARCH_DIR");
    return dir != nullptr && *dir != '\0' ? dir : "/tmp/albumengine-bench-search";
}

// The folder of file `k`, below the tree's root: dNNN/eNNN/.
std::string folderOf(int k) {
    const int folder = k / kFilesPerFolder;
    return "d" + std::to_string(folder / kFoldersPerFolder) + "/e" +
           std::to_string(folder % kFoldersPerFolder) + "/";
}

std::string fileName(int k) {
    return "p" + std::to_string(k) + ".jpg";
}

// The tree of `files` empty files, made by a few threads.
bool makeTree(const std::string& root, int files) {
    const int folders = (files + kFilesPerFolder - 1) / kFilesPerFolder;
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    auto work = [&] {
        for (int f; (f = next++) < folders;) {
            const std::string folder = root + "/" + folderOf(f * kFilesPerFolder);
            std::error_code error;
            fs::create_directories(folder, error);
            const int last = std::min(files, (f + 1) * kFilesPerFolder);
            for (int k = f * kFilesPerFolder; k < last; ++k) {
                const int fd = ::open((folder + fileName(k)).c_str(),
                                      O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                if (fd < 0)
                    failed = true;
                else
                    ::close(fd);
            }
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) threads.emplace_back(work);
    for (std::thread& t : threads) t.join();
    return !failed;
}

// The album of the pictures looked for: every tenth file of the tree,
// stored where it is no more.
bool makeAlbum(const std::string& path, int files) {
    TAlbum writer(nullptr, nullptr);
    int ok = 0;
    TStrDict dict(&ok, 0);
    if (ok == 0) return false;
    TBagMngr bags(&writer, &dict);
    TGroup group("Arrangements", 0, nullptr, 0);
    constexpr int kCategories = 10;
    std::vector<TTab*> tabs;
    for (int c = 0; c < kCategories; ++c)
        tabs.push_back(new TTab(0, ("Category " + std::to_string(c)).c_str(), &dict, &bags));
    int n = 0;
    for (int k = 0; k < files; k += 10, ++n) {
        const std::string old = k % 100 == 0 ? std::string(kOldInbox) + fileName(k)
                                             : std::string(kOldRoot) + folderOf(k) + fileName(k);
        TTab* tab = tabs[std::size_t(n * kCategories / std::max(1, files / 10))];
        tab->getCan()->append(new TItem(0, old.c_str(), "", "", &dict, &bags, tab));
    }
    for (TTab* tab : tabs) group.insert(tab, nullptr, 0, nullptr);
    IStream stream;
    stream.open(path.c_str(), kOpenCreate);
    if (stream.fail()) return false;
    std::uint32_t position = 0;
    if (writer.writeHeader(stream) != 0 || bags.write(stream) == 0 || group.write(stream) != 0 ||
        dict.write(stream, position) == 0)
        return false;
    stream.close();
    return !stream.fail();
}

struct Tree {
    std::string root, album;
};

// The tree and album of one size, made when not kept from an earlier run.
const Tree* treeOf(int files) {
    static std::map<int, Tree> made;
    auto it = made.find(files);
    if (it != made.end()) return &it->second;
    const std::string dir = baseDir() + "/" + std::to_string(files);
    Tree tree{dir + "/tree", dir + "/pictures.alb"};
    const std::string mark = dir + "/complete";
    if (!fs::exists(mark)) {
        std::error_code error;
        fs::remove_all(dir, error);
        fs::create_directories(dir, error);
        if (!makeTree(tree.root, files) || !makeAlbum(tree.album, files)) return nullptr;
        std::ofstream(mark) << files << "\n";
    }
    return &made.emplace(files, tree).first->second;
}

// The names looked for, as check --search gathers them.
ops::NameSet namesOf(int files) {
    ops::NameSet names;
    for (int k = 0; k < files; k += 10) names.insert(fileName(k));
    return names;
}

void BM_CheckSearch(benchmark::State& state) {
    const int files = static_cast<int>(state.range(0));
    const Tree* tree = treeOf(files);
    if (tree == nullptr) {
        state.SkipWithError("the tree could not be made");
        return;
    }
    const std::vector<std::string> command{ALBUM_PROGRAM, "check", tree->album, "--search",
                                           tree->root};
    // Once untimed: the answer must be the one folder change and one line
    // per picture of the old inbox folder.
    int status = -1;
    const std::string out = runCapture(command, &status);
    const std::string first = "folder " + std::string(kOldRoot) + " → " + tree->root + "/ ";
    const long lines = std::count(out.begin(), out.end(), '\n');
    if (status != 1 || out.compare(0, first.size(), first) != 0 || lines != 1 + files / 100) {
        state.SkipWithError(("unexpected answer: " + out.substr(0, 200)).c_str());
        return;
    }
    for (auto _ : state) {
        if (runQuiet(command) != 1) {
            state.SkipWithError("album check failed");
            break;
        }
    }
    state.counters["pictures"] = files / 10;
    state.counters["files"] = files;
    setPerPicture(state, files);
}

void BM_WalkTree(benchmark::State& state) {
    const int files = static_cast<int>(state.range(0));
    const Tree* tree = treeOf(files);
    if (tree == nullptr) {
        state.SkipWithError("the tree could not be made");
        return;
    }
    const ops::NameSet names = namesOf(files);
    const std::atomic<bool> stop{false};
    std::size_t found = 0;
    for (auto _ : state) {
        ops::WalkProgress progress;
        const ops::WalkResult result = ops::findFiles({tree->root}, names, 4, stop, progress);
        found = result.found.size();
    }
    if (found != names.size()) state.SkipWithError("not every name was found");
    state.counters["files"] = files;
    setPerPicture(state, files);
}

// The reference: find listing every file of the tree, counted by wc.
void BM_FindTypeF(benchmark::State& state) {
    const int files = static_cast<int>(state.range(0));
    const Tree* tree = treeOf(files);
    if (tree == nullptr) {
        state.SkipWithError("the tree could not be made");
        return;
    }
    const std::vector<std::string> command{"sh", "-c", "find '" + tree->root + "' -type f | wc -l"};
    int status = -1;
    if (std::stol(runCapture(command, &status)) != files || status != 0) {
        state.SkipWithError("find counted otherwise");
        return;
    }
    for (auto _ : state) {
        if (runQuiet(command) != 0) {
            state.SkipWithError("find failed");
            break;
        }
    }
    state.counters["files"] = files;
    setPerPicture(state, files);
}

void registerAll() {
    for (int files : searchSizes()) {
        sized(benchmark::RegisterBenchmark("BM_CheckSearch", BM_CheckSearch), files)->UseRealTime();
        sized(benchmark::RegisterBenchmark("BM_FindTypeF", BM_FindTypeF), files)->UseRealTime();
        sized(benchmark::RegisterBenchmark("BM_WalkTree", BM_WalkTree), files)->UseRealTime();
    }
}

[[maybe_unused]] const int registered = (registerAll(), 0);

}  // namespace
