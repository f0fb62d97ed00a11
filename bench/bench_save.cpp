// Saving an album (through the temporary file, synced and renamed over the
// album) for albums of 10^3 to 10^6 pictures, beside writing, syncing and
// renaming the same number of bytes with plain calls: the file system's own
// limit. The ratio counter is the save's time over that limit; the save's
// time includes the replaced file's close, which it leaves to a worker
// (deferred_ms). The save keeps the file it replaces as an earlier version
// (the default); beside it the same save keeping none, and the listing of
// 20 versions.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "album/album.h"
#include "album/album_view.h"
#include "album/versions.h"
#include "album_generator.h"
#include "harness.h"
#include "platform/notebook/notebook.h"
#include "platform/system/winapi.h"
#include "platform/system/workers.h"

namespace {

using Clock = std::chrono::steady_clock;

// The shared album of that size, copied into this process's own directory:
// saving rewrites it.
const std::string& albumOf(int pictures, GeneratedAlbum& info) {
    static std::map<int, std::pair<std::string, GeneratedAlbum>> made;
    auto it = made.find(pictures);
    if (it == made.end()) {
        AlbumGeneratorOptions options;
        options.pictures = pictures;
        GeneratedAlbum generated;
        const std::string& shared = sharedAlbumFile(options, &generated);
        const std::string path = benchScratchDir() + "/save" + std::to_string(pictures) + ".alb";
        std::filesystem::copy_file(shared, path, std::filesystem::copy_options::overwrite_existing);
        it = made.emplace(pictures, std::make_pair(path, generated)).first;
    }
    info = it->second.second;
    return it->second.first;
}

// Writes `bytes` to a new file beside `path` in 1 MiB write calls, syncs
// and closes it, renames it over `path` and syncs the directory: what a
// safe save must do at the least. Returns false when any call failed.
bool plainWriteAndSync(const std::string& path, std::uint64_t bytes) {
    static const std::vector<char> chunk(std::size_t{1} << 20, 'a');
    const std::string temporary = path + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    bool ok = true;
    for (std::uint64_t done = 0; ok && done < bytes;) {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), bytes - done));
        const ssize_t w = ::write(fd, chunk.data(), n);
        ok = w > 0;
        if (ok) done += static_cast<std::uint64_t>(w);
    }
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temporary.c_str(), path.c_str()) == 0;
    const std::string folder = std::filesystem::path(path).parent_path().string();
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ok = dir >= 0 && ok;
    if (dir >= 0) {
        ok = ::fsync(dir) == 0 && ok;
        ::close(dir);
    }
    return ok;
}

// Settings of the benchmark's own, keeping versions or not.
void useSettings(const std::string& lines) {
    const std::string dir = benchScratchDir() + "/settings";
    std::filesystem::create_directories(dir);
    const int fd = ::open((dir + "/ZEMBRIK.INI").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::string text = "[TIRVANELLE]\n" + lines;
    if (fd >= 0) {
        if (::write(fd, text.data(), text.size()) < 0) {
        }
        ::close(fd);
    }
    setSettingsDirectory(dir);
}

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// The album is opened once; every iteration saves it over its own file.
// With `textsInFile` the dictionary's texts are dropped before each save,
// so that the save reads them back from the old file, as the first save
// after opening does.
void saveAlbum(benchmark::State& state, bool textsInFile, bool versions = true) {
    useSettings(versions ? "" : "VERSIONSKEPT=0\n");
    GeneratedAlbum info;
    const std::string& path = albumOf(static_cast<int>(state.range(0)), info);
    TAlbumView notebook;
    auto* album = new TAlbum(&notebook, path.c_str());
    notebook.setAlbum(album);
    if (album->initialize(1, 0, 0) != kAlbumOk) {
        state.SkipWithError("the album did not open");
        delete album;
        return;
    }
    const std::string plain = benchScratchDir() + "/plain.bin";
    double saveTime = 0;
    double plainTime = 0;
    double deferredTime = 0;
    std::uint64_t bytes = info.fileBytes;
    for (auto _ : state) {
        if (textsInFile) album->freeResources();
        const auto t0 = Clock::now();
        const int result = album->save(0, path.c_str(), 0);
        const auto saved = Clock::now();
        // The replaced file's close, left to a worker, is the save's work
        // too: a command's process waits for it at its exit.
        workers::finishQueued();
        const auto t1 = Clock::now();
        deferredTime += seconds(t1 - saved);
        if (result != kAlbumOk) {
            state.SkipWithError("the save failed");
            break;
        }
        bytes = std::filesystem::file_size(path);
        if (!plainWriteAndSync(plain, bytes)) {
            state.SkipWithError("the plain write failed");
            break;
        }
        const auto t2 = Clock::now();
        state.SetIterationTime(seconds(t1 - t0));
        saveTime += seconds(t1 - t0);
        plainTime += seconds(t2 - t1);
    }
    delete album;
    std::filesystem::remove(plain);

    const double n = static_cast<double>(state.iterations());
    state.counters["pictures"] = info.pictures;
    state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
    if (n > 0 && plainTime > 0) {
        state.counters["plain_ms"] = plainTime / n * 1e3;
        state.counters["deferred_ms"] = deferredTime / n * 1e3;
        state.counters["ratio"] = saveTime / plainTime;
        state.counters["save_MB_s"] = static_cast<double>(bytes) / 1e6 / (saveTime / n);
    }
}

void BM_SaveAlbum(benchmark::State& state) {
    saveAlbum(state, false);
}

void BM_SaveAlbumTextsInFile(benchmark::State& state) {
    saveAlbum(state, true);
}

void BM_SaveAlbumNoVersions(benchmark::State& state) {
    saveAlbum(state, false, false);
}

// Listing the versions of an album saved 21 times, so that 20 are kept
// (the budget raised to hold them): it reads their notes and first bytes.
void BM_ListVersions(benchmark::State& state) {
    useSettings("VERSIONSKEPT=20\nVERSIONSBUDGET=25\n");
    GeneratedAlbum info;
    const std::string& path = albumOf(static_cast<int>(state.range(0)), info);
    {
        TAlbumView notebook;
        auto* album = new TAlbum(&notebook, path.c_str());
        notebook.setAlbum(album);
        bool ok = album->initialize(1, 0, 0) == kAlbumOk;
        for (int i = 0; ok && i < 21; ++i) ok = album->save(0, path.c_str(), 0) == kAlbumOk;
        delete album;
        if (!ok) {
            state.SkipWithError("the saves failed");
            return;
        }
    }
    std::size_t listed = 0;
    for (auto _ : state) {
        const std::vector<versions::Version> all = versions::list(path);
        listed = all.size();
        benchmark::DoNotOptimize(all.data());
    }
    state.counters["versions"] = static_cast<double>(listed);
    std::filesystem::remove_all(versions::folderOf(path));
    useSettings("");
}

// The limit alone: the bytes of the generated album file, written and synced.
void BM_PlainWriteAndSync(benchmark::State& state) {
    GeneratedAlbum info;
    albumOf(static_cast<int>(state.range(0)), info);
    const std::string plain = benchScratchDir() + "/plain-only.bin";
    for (auto _ : state) {
        if (!plainWriteAndSync(plain, info.fileBytes)) {
            state.SkipWithError("the plain write failed");
            break;
        }
    }
    std::filesystem::remove(plain);
    state.counters["file_MB"] = static_cast<double>(info.fileBytes) / 1e6;
}

// Each size once: the album is copied and opened once per size.
void registerAll() {
    for (int pictures : benchSizes()) {
        sized(benchmark::RegisterBenchmark("BM_SaveAlbum", BM_SaveAlbum), pictures)
            ->UseManualTime();
        sized(benchmark::RegisterBenchmark("BM_SaveAlbumTextsInFile", BM_SaveAlbumTextsInFile),
              pictures)
            ->UseManualTime();
        sized(benchmark::RegisterBenchmark("BM_SaveAlbumNoVersions", BM_SaveAlbumNoVersions),
              pictures)
            ->UseManualTime();
        sized(benchmark::RegisterBenchmark("BM_PlainWriteAndSync", BM_PlainWriteAndSync), pictures)
            ->UseRealTime();
        sized(benchmark::RegisterBenchmark("BM_ListVersions", BM_ListVersions), pictures)
            ->UseRealTime();
    }
}

[[maybe_unused]] const int registered = (registerAll(), 0);

}  // namespace
