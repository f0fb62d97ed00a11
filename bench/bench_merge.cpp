// Merging an album of N pictures into an album of N pictures whose one
// category has the same name (other letter case), for N from 10^3 to 10^6:
// every source picture is looked up among the target's pictures. The
// per_picture counter (time per source picture) stays flat when merging is
// linear. BM_MergeAlbums times TAlbum::merge alone; BM_MergeAlbumFiles the
// whole batch on files (read, merge, save).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "album/album.h"
#include "album_generator.h"
#include "batch/batch.h"
#include "harness.h"
#include "platform/objects/can.h"
#include "platform/objects/tab.h"

namespace {

// The target and the source album files of one size, made once per run.
// Both have one category; their pictures lie in different folders.
struct Pair {
    std::string target, source;
};

const Pair& filesOf(int pictures) {
    static std::map<int, Pair> made;
    auto it = made.find(pictures);
    if (it != made.end()) return it->second;
    Pair pair;
    for (int side = 0; side < 2; ++side) {
        AlbumGeneratorOptions options;
        options.pictures = pictures;
        options.categories = 1;
        options.seed = side == 0 ? 1993 : 2024;
        (side == 0 ? pair.target : pair.source) = sharedAlbumFile(options);
    }
    return made.emplace(pictures, pair).first->second;
}

TTab* onlyTab(TAlbum& album) {
    return static_cast<TTab*>(album.getCurrentTabCan()->at(0));
}

void BM_MergeAlbums(benchmark::State& state) {
    const int pictures = static_cast<int>(state.range(0));
    const Pair& files = filesOf(pictures);
    int merged = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto target = std::make_unique<TAlbum>(nullptr, files.target.c_str());
        auto source = std::make_unique<TAlbum>(nullptr, files.source.c_str());
        if (target->initMerge(0, 0) != kAlbumOk ||
            source->read(files.source.c_str(), 0, 0, 1) != kAlbumOk) {
            state.SkipWithError("the albums did not open");
            break;
        }
        // The same category name in capitals, so that the tabs match.
        char name[TTab::kNameSize];
        onlyTab(*target)->getName(name, sizeof name);
        AnsiUpper(name);
        onlyTab(*source)->setName(name);
        state.ResumeTiming();

        if (target->merge(source.get(), 0, nullptr, 1) != 1) {
            state.SkipWithError("the merge failed");
            break;
        }

        state.PauseTiming();
        merged = onlyTab(*target)->getCan()->count();
        target.reset();
        source.reset();
        state.ResumeTiming();
    }
    state.counters["pictures"] = pictures;
    state.counters["merged"] = merged;
    state.counters["per_picture"] = benchmark::Counter(
        pictures, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_MergeAlbumFiles(benchmark::State& state) {
    const int pictures = static_cast<int>(state.range(0));
    const Pair& files = filesOf(pictures);
    std::string target = benchScratchDir() + "/merged.alb";
    std::string source = files.source;
    char* sources[] = {source.data()};
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::copy_file(files.target, target,
                                   std::filesystem::copy_options::overwrite_existing);
        state.ResumeTiming();
        int code = -1;
        MERGEALBUMS(target.data(), sources, 1, nullptr, 0, 0, &code);
        if (code != 0) {
            state.SkipWithError("the batch merge failed");
            break;
        }
    }
    state.counters["pictures"] = pictures;
    state.counters["per_picture"] = benchmark::Counter(
        pictures, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void registerAll() {
    for (int pictures : benchSizes()) {
        sized(benchmark::RegisterBenchmark("BM_MergeAlbums", BM_MergeAlbums), pictures)
            ->UseRealTime();
        sized(benchmark::RegisterBenchmark("BM_MergeAlbumFiles", BM_MergeAlbumFiles), pictures)
            ->UseRealTime();
    }
}

[[maybe_unused]] const int registered = (registerAll(), 0);

}  // namespace
