// Opening an album (construct + initialize, as a host does) for albums of
// 10^3 to 10^6 pictures, beside reading the same file with
// `cat FILE > /dev/null`. The per_picture counter is the time per picture;
// it stays flat when opening is linear. Also a first open in a fresh
// process, and the album command's answer to a shell completing a category
// name, `album ls --names FILE`.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "album/album.h"
#include "album/album_view.h"
#include "album_generator.h"
#include "harness.h"
#include "platform/notebook/notebook.h"

namespace {

AlbumGeneratorOptions optionsOf(benchmark::State& state) {
    AlbumGeneratorOptions options;
    options.pictures = static_cast<int>(state.range(0));
    return options;
}

void BM_OpenAlbum(benchmark::State& state) {
    GeneratedAlbum info;
    const std::string& path = sharedAlbumFile(optionsOf(state), &info);
    for (auto _ : state) {
        TAlbumView notebook;
        auto* album = new TAlbum(&notebook, path.c_str());
        notebook.setAlbum(album);
        const int result = album->initialize(1, 0, 0);
        if (result != kAlbumOk) {
            state.SkipWithError("the album did not open");
            delete album;
            break;
        }
        benchmark::DoNotOptimize(album->getTOCCan());
        state.PauseTiming();
        delete album;
        state.ResumeTiming();
    }
    state.counters["pictures"] = info.pictures;
    state.counters["categories"] = info.categories;
    state.counters["file_MB"] = static_cast<double>(info.fileBytes) / 1e6;
    setPerPicture(state, info.pictures);
}

// The reference: the same bytes read by cat, process start included.
void BM_Cat(benchmark::State& state) {
    GeneratedAlbum info;
    const std::string& path = sharedAlbumFile(optionsOf(state), &info);
    for (auto _ : state) {
        if (runQuiet({"cat", path}) != 0) {
            state.SkipWithError("cat failed");
            break;
        }
    }
    state.counters["pictures"] = info.pictures;
    state.counters["file_MB"] = static_cast<double>(info.fileBytes) / 1e6;
    setPerPicture(state, info.pictures);
}

#ifdef ALBUM_OPEN_ONCE
// A first open: each iteration a fresh process (open_once) opens the album
// and reads its first text, timed inside that process, so that neither
// the pictures pooled by an earlier opening nor the pages it faulted in
// are there to help. open_ms and text_ms split the time between opening
// and the first text (the dictionary's texts come in then).
void BM_OpenAlbumFirst(benchmark::State& state) {
    GeneratedAlbum info;
    const std::string& path = sharedAlbumFile(optionsOf(state), &info);
    double open = 0, text = 0;
    for (auto _ : state) {
        int status = -1;
        std::istringstream times(runCapture({ALBUM_OPEN_ONCE, path}, &status));
        long long openNs = -1, textNs = -1;
        times >> openNs >> textNs;
        if (status != 0 || openNs < 0 || textNs < 0) {
            state.SkipWithError("open_once failed");
            break;
        }
        state.SetIterationTime(static_cast<double>(openNs + textNs) / 1e9);
        open += static_cast<double>(openNs) / 1e6;
        text += static_cast<double>(textNs) / 1e6;
    }
    const double n =
        static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["pictures"] = info.pictures;
    state.counters["open_ms"] = open / n;
    state.counters["text_ms"] = text / n;
    setPerPicture(state, info.pictures);
}
#endif

#ifdef ALBUM_PROGRAM
// The memory an opened album holds: the largest resident size of `album info
// FILE`, a fresh process that opens the album and reads its counts, less that
// of the same program on an empty album (its libraries and start-up). A
// process of its own, because pictures freed here stay pooled for the next
// opening and would hide what a first opening takes.
void BM_OpenAlbumMemory(benchmark::State& state) {
    GeneratedAlbum info;
    const std::string& path = sharedAlbumFile(optionsOf(state), &info);
    AlbumGeneratorOptions none;
    none.pictures = 0;
    const std::string& empty = sharedAlbumFile(none);
    long peakKiB = -1, baseKiB = -1;
    for (auto _ : state) {
        baseKiB = runPeakKiB({ALBUM_PROGRAM, "info", empty});
        peakKiB = runPeakKiB({ALBUM_PROGRAM, "info", path});
        if (peakKiB < 0 || baseKiB < 0) {
            state.SkipWithError("album info failed");
            break;
        }
    }
    state.counters["pictures"] = info.pictures;
    state.counters["file_MB"] = static_cast<double>(info.fileBytes) / 1e6;
    state.counters["album_MB"] = static_cast<double>(peakKiB - baseKiB) * 1024 / 1e6;
    state.counters["base_MB"] = static_cast<double>(baseKiB) * 1024 / 1e6;
}

// What a shell's completion waits for to offer category names: the whole
// command, its start included.
void BM_LsNames(benchmark::State& state) {
    GeneratedAlbum info;
    const std::string& path = sharedAlbumFile(optionsOf(state), &info);
    const std::vector<std::string> command{ALBUM_PROGRAM, "ls", "--names", path};
    int status = -1;
    const std::string out = runCapture(command, &status);
    if (status != 0 || std::count(out.begin(), out.end(), '\n') != info.categories) {
        state.SkipWithError("album ls --names did not list every category");
        return;
    }
    for (auto _ : state) {
        if (runQuiet(command) != 0) {
            state.SkipWithError("album ls --names failed");
            break;
        }
    }
    state.counters["pictures"] = info.pictures;
    state.counters["categories"] = info.categories;
    setPerPicture(state, info.pictures);
}
#endif

// Each size once, the engine and the reference one after the other.
void registerAll() {
    for (int pictures : benchSizes()) {
        sized(benchmark::RegisterBenchmark("BM_OpenAlbum", BM_OpenAlbum), pictures)->UseRealTime();
        sized(benchmark::RegisterBenchmark("BM_Cat", BM_Cat), pictures)->UseRealTime();
#ifdef ALBUM_OPEN_ONCE
        sized(benchmark::RegisterBenchmark("BM_OpenAlbumFirst", BM_OpenAlbumFirst), pictures)
            ->UseManualTime();
#endif
#ifdef ALBUM_PROGRAM
        sized(benchmark::RegisterBenchmark("BM_OpenAlbumMemory", BM_OpenAlbumMemory), pictures)
            ->UseRealTime()
            ->Iterations(1);
        sized(benchmark::RegisterBenchmark("BM_LsNames", BM_LsNames), pictures)->UseRealTime();
#endif
    }
}

[[maybe_unused]] const int registered = (registerAll(), 0);

}  // namespace
