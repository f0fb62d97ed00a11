// What fingerprints cost: taking them beside the metadata read that adding
// does anyway; opening and saving an album that carries them; album
// duplicates beside a command that only opens; and check --search --fix
// finding renamed files by content beside find listing every file's size.
//
// Sizes: $BENCH_FINGERPRINT_ADD (default "10000") small tagged JPEGs;
// benchSizes() albums; $BENCH_FINGERPRINT_TREE (default "100000") files in
// the tree searched, one in a hundred a renamed picture. Data is kept in
// $ALBUM_BENCH_DATA (default /tmp/album-bench).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <vips/vips.h>

#include <cstdlib>
#include <exiv2/exiv2.hpp>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "album/album.h"
#include "album/album_view.h"
#include "album_generator.h"
#include "group/group.h"
#include "harness.h"
#include "ops/fingerprints.h"
#include "ops/metadata.h"
#include "platform/metadata/fingerprint.h"
#include "platform/metadata/picture_info.h"
#include "platform/objects/bagmngr.h"
#include "platform/objects/can.h"
#include "platform/objects/fingerprints.h"
#include "platform/objects/item.h"
#include "platform/objects/strdict.h"
#include "platform/objects/tab.h"
#include "platform/system/istream.h"

namespace fs = std::filesystem;

namespace {

// An empty variable counts as unset. The fallback follows the system's temporary directory, which
// is /tmp unless the environment names another.
std::string dataDir() {
    const char* dir = std::getenv("ALBUM_BENCH_DATA");
    return dir != nullptr && *dir != '\0' ? dir
                                          : (fs::temp_directory_path() / "album-bench").string();
}

// Reads integers separated by white space and stops at the first thing that is not one: "1000
// 5000" gives both sizes, "1000,5000" only 1000. Text with no leading number gives an empty list,
// and registerAll then registers nothing for that group.
std::vector<int> sizesFrom(const char* variable, const char* fallback) {
    const char* text = std::getenv(variable);
    std::istringstream in(text != nullptr && *text != '\0' ? text : fallback);
    std::vector<int> out;
    for (int n; in >> n;) out.push_back(n);
    return out;
}

// ---- adding: the metadata read alone, and with the fingerprints ----

std::string taggedJpeg() {
    // An empty string stands for failure at each early return. The picture is encoded in memory
    // first, then goes through a file, because the tags are written into it by path.
    if (VIPS_INIT("bench_fingerprints") != 0) return {};
    VipsImage* image = nullptr;
    if (vips_black(&image, 96, 64, "bands", 3, nullptr) != 0) return {};
    void* buffer = nullptr;
    std::size_t length = 0;
    const int rc = vips_jpegsave_buffer(image, &buffer, &length, nullptr);
    g_object_unref(image);
    if (rc != 0) return {};
    std::string bytes(static_cast<const char*>(buffer), length);
    // libvips allocates the encoded buffer with GLib, so it is released with g_free, and only
    // after the bytes have been copied.
    g_free(buffer);
    fs::create_directories(dataDir());
    const std::string path = dataDir() + "/fingerprint-template.jpg";
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before Exiv2 opens it.
    std::ofstream(path, std::ios::binary) << bytes;
    auto picture = Exiv2::ImageFactory::open(path);
    picture->readMetadata();
    // This date is what BM_AddReadMetadataAndFingerprints relies on: it expects a nonzero taken
    // value from every picture.
    picture->exifData()["Exif.Photo.DateTimeOriginal"] = "2019:07:14 10:30:05";
    picture->xmpData()["Xmp.dc.title"] = "Harbour at dawn";
    picture->writeMetadata();
    // The tags exist only in the file, not in the bytes encoded above, so the result is read back
    // from disk.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// Made on the first call for a count and remembered for the rest of the process, so both adding
// benchmarks read the same files. The returned reference stays good as further counts are added,
// since a std::map does not move its elements.
const std::vector<std::string>& taggedPictures(int count) {
    static std::map<int, std::vector<std::string>> made;
    std::vector<std::string>& paths = made[count];
    if (!paths.empty()) return paths;
    const std::string bytes = taggedJpeg();
    const fs::path folder = fs::path(dataDir()) / ("fingerprint-add-" + std::to_string(count));
    for (int i = 0; i < count; ++i) {
        // At most 1000 files go in a folder: picture 2500 lands in folder "2", which was created
        // when i reached 2000.
        const fs::path sub = folder / std::to_string(i / 1000);
        if (i % 1000 == 0) fs::create_directories(sub);
        const std::string path = (sub / ("IMG_" + std::to_string(i) + ".JPG")).string();
        // Each file its own content: bytes after the picture's end.
        std::ofstream(path, std::ios::binary) << bytes << i;
        paths.push_back(path);
    }
    return paths;
}

// The baseline for the next benchmark. The pictures are made before the loop, so only the reading
// is timed.
void BM_AddReadMetadata(benchmark::State& state) {
    const std::vector<std::string>& paths = taggedPictures(int(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(ops::readInfos(paths));
    setPerPicture(state, double(paths.size()));
}

void BM_AddReadMetadataAndFingerprints(benchmark::State& state) {
    const std::vector<std::string>& paths = taggedPictures(int(state.range(0)));
    // Reset on each pass, so after the loop it holds the count of the last pass alone and can be
    // compared with the number of paths.
    std::size_t taken = 0;
    for (auto _ : state) {
        const ops::ReadForAdding read = ops::readForAdding(paths, true);
        taken = 0;
        for (const auto& p : read.fingerprints)
            taken += p.first == FingerprintResult::Ok && p.second.taken != 0;
    }
    // Guards the measurement: a picture that failed early would cost less time and make
    // fingerprints look cheaper than they are.
    if (taken != paths.size()) state.SkipWithError("a fingerprint or its date was not taken");
    setPerPicture(state, double(paths.size()));
}

// ---- opening and saving, with and without the section ----

// The generated album of `pictures`, and beside it the same album with a
// fingerprint for every picture path (one in fifty the copy of another).
struct Pair {
    // Paths of the two album files; the byte counts below feed the file_MB counter.
    std::string plain, printed;
    std::uint64_t plainBytes = 0, printedBytes = 0;
};

// Two layers of reuse: the map serves later calls in this process, and the files on disk serve
// later runs, so a fingerprinted album that already exists is taken as it is.
const Pair& albumsOf(int pictures) {
    static std::map<int, Pair> made;
    auto it = made.find(pictures);
    if (it != made.end()) return it->second;
    AlbumGeneratorOptions options;
    options.pictures = pictures;
    Pair pair;
    pair.plain = sharedAlbumFile(options);
    pair.printed = dataDir() + "/fingerprinted-" + std::to_string(pictures) + ".alb";
    if (!fs::exists(pair.printed)) {
        fs::copy_file(pair.plain, pair.printed, fs::copy_options::overwrite_existing);
        TAlbum album(nullptr, pair.printed.c_str());
        if (album.initialize(1, 0, 0) == kAlbumOk) {
            TFingerprintBook* book = album.fingerprints();
            std::uint64_t n = 0;
            for (std::uint64_t key : album.pictureKeys()) {
                TFingerprint print;
                // The last of every fifty keys takes the content number of the one before it: keys
                // 48 and 49 both get 48, hence the same size, 1000048, and the same hash. This
                // gives the duplicates command something to find.
                const std::uint64_t content = n % 50 == 49 ? n - 1 : n;
                print.size = 1000000 + content;
                // Spreads the content number over the first eight hash bytes, lowest byte first:
                // 300 becomes 44, 1, then zeros. Different numbers therefore give different
                // hashes.
                for (std::size_t i = 0; i < 8; ++i)
                    print.hash[i] = static_cast<unsigned char>(content >> (8 * i));
                print.taken = packTaken("2019-07-14 10:30:05");
                book->set(key, print);
                ++n;
            }
            album.modified(1);
            album.save(0, pair.printed.c_str(), 0);
        }
    }
    // Measured after the block above has ended, when the album that wrote the file has been
    // destroyed.
    pair.plainBytes = fs::file_size(pair.plain);
    pair.printedBytes = fs::file_size(pair.printed);
    return made.emplace(pictures, pair).first->second;
}

// Each pass opens the album anew with its own view. Deleting the album is kept out of the time,
// and it happens before the view it points to goes out of scope.
void openAlbum(benchmark::State& state, bool printed) {
    const Pair& pair = albumsOf(int(state.range(0)));
    const std::string& path = printed ? pair.printed : pair.plain;
    for (auto _ : state) {
        TAlbumView notebook;
        auto* album = new TAlbum(&notebook, path.c_str());
        notebook.setAlbum(album);
        if (album->initialize(1, 0, 0) != kAlbumOk) {
            state.SkipWithError("the album did not open");
            delete album;
            break;
        }
        benchmark::DoNotOptimize(album->getTOCCan());
        state.PauseTiming();
        delete album;
        state.ResumeTiming();
    }
    // Decimal megabytes: 2500000 bytes show as 2.5.
    state.counters["file_MB"] = double(printed ? pair.printedBytes : pair.plainBytes) / 1e6;
    setPerPicture(state, double(state.range(0)));
}

void BM_OpenWithoutFingerprints(benchmark::State& state) {
    openAlbum(state, false);
}
void BM_OpenWithFingerprints(benchmark::State& state) {
    openAlbum(state, true);
}

// The album is opened once, before the loop, so the time is that of saving alone.
void saveAlbum(benchmark::State& state, bool printed) {
    const Pair& pair = albumsOf(int(state.range(0)));
    const std::string& path = printed ? pair.printed : pair.plain;
    const std::string copy = dataDir() + "/fingerprint-save-copy.alb";
    TAlbum album(nullptr, path.c_str());
    // Has to come before initialize, which does the opening.
    album.setReadOnlyOpen(1);
    if (album.initialize(1, 0, 0) != kAlbumOk) {
        state.SkipWithError("the album did not open");
        return;
    }
    for (auto _ : state) {
        // Saved under another name, so the shared album keeps its contents for the other
        // benchmarks.
        if (album.save(0, copy.c_str(), 0) != kAlbumOk) {
            state.SkipWithError("the save failed");
            break;
        }
    }
    state.counters["file_MB"] = double(fs::file_size(copy)) / 1e6;
    fs::remove(copy);
    setPerPicture(state, double(state.range(0)));
}

void BM_SaveWithoutFingerprints(benchmark::State& state) {
    saveAlbum(state, false);
}
void BM_SaveWithFingerprints(benchmark::State& state) {
    saveAlbum(state, true);
}

// ---- album duplicates beside a command that opens the album only ----

void runCommand(benchmark::State& state, const std::vector<std::string>& args) {
    // The time covers the whole child process, its start included. The per-picture figure uses the
    // benchmark's size argument, so a caller must be registered with one.
    for (auto _ : state) {
        if (runQuiet(args) != 0) {
            state.SkipWithError("the command failed");
            break;
        }
    }
    setPerPicture(state, double(state.range(0)));
}

// The arguments are built before runCommand starts its loop, so making the album is not timed.
void BM_DuplicatesCommand(benchmark::State& state) {
    runCommand(state, {ALBUM_PROGRAM, "duplicates", albumsOf(int(state.range(0))).printed});
}

// Run on the same fingerprinted file as duplicates, so the difference between the two is the work
// of finding copies.
void BM_LsCommand(benchmark::State& state) {
    runCommand(state, {ALBUM_PROGRAM, "ls", albumsOf(int(state.range(0))).printed});
}

// ---- renamed files found by content ----

// A tree of `files` files of distinct sizes, each with content of its own
// at its start and the rest a hole; and an album of every hundredth file
// under a name it no longer has, with its fingerprint.
struct Renamed {
    std::string root, album;
};

// Returns null when a step of the build fails. Nothing is remembered then, and the next call
// starts over.
const Renamed* renamedTree(int files) {
    static std::map<int, Renamed> made;
    auto it = made.find(files);
    if (it != made.end()) return &it->second;
    const std::string dir = dataDir() + "/fingerprint-tree-" + std::to_string(files);
    Renamed tree{dir + "/tree", dir + "/renamed.alb"};
    // The marker is written last, so a tree without it was left half made and is removed and
    // rebuilt.
    if (!fs::exists(dir + "/complete")) {
        std::error_code error;
        fs::remove_all(dir, error);
        // An album without a path, there only to write the header and to serve the bag manager.
        // The other sections are written by their own objects below.
        TAlbum writer(nullptr, nullptr);
        int ok = 0;
        TStrDict dict(&ok, 0);
        TBagMngr bags(&writer, &dict);
        TGroup group("Arrangements", 0, nullptr, 0);
        TFingerprintBook book;
        std::vector<TTab*> tabs;
        for (int c = 0; c < 10; ++c)
            tabs.push_back(new TTab(0, ("Category " + std::to_string(c)).c_str(), &dict, &bags));
        for (int k = 0; k < files; ++k) {
            // One hundred files to a folder and one hundred folders to a branch: file 12345 goes
            // to d1/e23.
            const std::string folder =
                tree.root + "/d" + std::to_string(k / 10000) + "/e" + std::to_string(k / 100 % 100);
            if (k % 100 == 0) fs::create_directories(folder);
            const std::string path = folder + "/renamed-" + std::to_string(k) + ".jpg";
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0) return nullptr;
            const std::string head = "picture " + std::to_string(k) + "\n";
            // The head is far shorter than the smallest size, so ftruncate only extends the file
            // and leaves a hole. As 7 shares no factor with 100000, the first 100000 files all
            // differ in size: file 20000 gets 20000 + 140000 % 100000 = 60000 bytes. The 64-bit
            // product cannot overflow.
            const bool written = ::write(fd, head.data(), head.size()) == ssize_t(head.size()) &&
                                 ::ftruncate(fd, off_t(20000 + std::int64_t(k) * 7 % 100000)) == 0;
            ::close(fd);
            if (!written) return nullptr;
            // Files between the hundreds only fill the tree: they are there to be searched through
            // and are not in the album.
            if (k % 100 != 0) continue;
            TFingerprint print;
            // Taken from the real file, so the album's entry matches it in size and content
            // although the path recorded next differs in folder and name.
            if (takeFingerprint(path.c_str(), "", print) != FingerprintResult::Ok) return nullptr;
            const std::string old = "/bench-renamed-away/IMG_" + std::to_string(k) + ".JPG";
            // Deals the pictures out over the ten categories in turn: file 1200 is the twelfth
            // hundred and goes to category 2.
            TTab* tab = tabs[std::size_t(k / 100 % 10)];
            auto* item = new TItem(0, old.c_str(), "", "", &dict, &bags, tab);
            tab->getCan()->append(item);
            // The key derives from the item's path id, so the item has to be made first.
            book.set(TFingerprintBook::keyOfPathId(item->getPathId()), print);
        }
        std::vector<std::uint64_t> keys;
        for (const auto& e : book.entries()) keys.push_back(e.key);
        for (TTab* tab : tabs) group.insert(tab, nullptr, 0, nullptr);
        // The sections go out in a fixed order: header, bags, group, dictionary, fingerprints. The
        // calls report success differently: writeHeader and the group return 0, the bags and
        // dictionary a nonzero value, the book true. The chain stops at the first failure, before
        // the marker is written.
        IStream stream;
        stream.open(tree.album.c_str(), kOpenCreate);
        std::uint32_t position = 0;
        if (stream.fail() || writer.writeHeader(stream) != 0 || bags.write(stream) == 0 ||
            group.write(stream) != 0 || dict.write(stream, position) == 0 ||
            !book.write(stream, keys))
            return nullptr;
        stream.close();
        std::ofstream(dir + "/complete") << files << "\n";
    }
    return &made.emplace(files, tree).first->second;
}

void BM_CheckSearchFixByContent(benchmark::State& state) {
    const int files = int(state.range(0));
    const Renamed* tree = renamedTree(files);
    if (tree == nullptr) {
        state.SkipWithError("the tree could not be made");
        return;
    }
    // The command works on a copy, refreshed off the clock before each pass, so every pass meets
    // the same unrepaired album.
    const std::string copy = tree->album + ".copy.alb";
    for (auto _ : state) {
        state.PauseTiming();
        fs::copy_file(tree->album, copy, fs::copy_options::overwrite_existing);
        state.ResumeTiming();
        int status = -1;
        const std::string out =
            runCapture({ALBUM_PROGRAM, "check", copy, "--search", tree->root, "--fix"}, &status);
        if (status != 0) {
            state.SkipWithError("not every renamed picture was repaired");
            break;
        }
    }
    state.counters["renamed"] = files / 100;
    // Divided by all files in the tree, not by the renamed ones, so the figure compares directly
    // with that of find.
    setPerPicture(state, files);
}

// The yardstick for the search: find visits the same tree and asks each file's size, but reads no
// content. The pipe into wc needs a shell.
void BM_FindPrintfSizes(benchmark::State& state) {
    const Renamed* tree = renamedTree(int(state.range(0)));
    if (tree == nullptr) {
        state.SkipWithError("the tree could not be made");
        return;
    }
    runCommand(state, {"sh", "-c", "find '" + tree->root + "' -type f -printf '%s\\n' | wc -l"});
}

using Named = std::pair<const char*, void (*)(benchmark::State&)>;

// Registering only records names and sizes; albums and trees are made when a benchmark first runs.
// Going size by size keeps benchmarks that share data together.
void registerAll() {
    for (int count : sizesFrom("BENCH_FINGERPRINT_ADD", "10000")) {
        for (auto [name, function] :
             {Named{"BM_AddReadMetadata", BM_AddReadMetadata},
              Named{"BM_AddReadMetadataAndFingerprints", BM_AddReadMetadataAndFingerprints}})
            sized(benchmark::RegisterBenchmark(name, function), count)->UseRealTime();
    }
    for (int pictures : benchSizes()) {
        for (auto [name, function] :
             {Named{"BM_OpenWithoutFingerprints", BM_OpenWithoutFingerprints},
              Named{"BM_OpenWithFingerprints", BM_OpenWithFingerprints},
              Named{"BM_SaveWithoutFingerprints", BM_SaveWithoutFingerprints},
              Named{"BM_SaveWithFingerprints", BM_SaveWithFingerprints},
              Named{"BM_DuplicatesCommand", BM_DuplicatesCommand},
              Named{"BM_LsCommand", BM_LsCommand}})
            sized(benchmark::RegisterBenchmark(name, function), pictures)->UseRealTime();
    }
    for (int files : sizesFrom("BENCH_FINGERPRINT_TREE", "100000")) {
        for (auto [name, function] :
             {Named{"BM_CheckSearchFixByContent", BM_CheckSearchFixByContent},
              Named{"BM_FindPrintfSizes", BM_FindPrintfSizes}})
            sized(benchmark::RegisterBenchmark(name, function), files)->UseRealTime();
    }
}

// Initializing this constant runs registerAll before main, so the benchmarks are known when the
// library starts. The comma expression supplies the 0 that the void call cannot.
[[maybe_unused]] const int registered = (registerAll(), 0);

}  // namespace
