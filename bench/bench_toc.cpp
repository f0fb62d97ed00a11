// Sorting the table of contents together with the tabs: for 10^3 to 10^5
// empty categories (per_category stays nearly flat when the sort is
// n log n), and for 10^4 categories holding 10^3 to 10^6 pictures (the time
// should not grow with the pictures at all).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "album/album.h"
#include "album/album_view.h"
#include "album_generator.h"
#include "group/group.h"
#include "harness.h"
#include "platform/notebook/notebook.h"
#include "platform/objects/can.h"
#include "platform/objects/tab.h"

namespace {

void BM_Alphabetize(benchmark::State& state) {
    const int categories = static_cast<int>(state.range(0));
    AlbumGeneratorOptions names;
    names.categories = categories;
    for (auto _ : state) {
        state.PauseTiming();
        auto notebook = std::make_unique<TAlbumView>();
        auto album = std::make_unique<TAlbum>(notebook.get(), nullptr);
        album->initialize(1, 0, 0);  // the empty album: no file
        for (int c = 0; c < categories; ++c) {
            const std::string name = generatedCategoryName(names, c);
            album->getGroup()->insert(
                new TTab(1, name.c_str(), album->getPStrDict(), album->getPBagMngr()), nullptr, 0,
                nullptr);
        }
        album->createTOC(1);
        state.ResumeTiming();
        album->alphabetize(1);
        benchmark::DoNotOptimize(album->getTOCCan()->at(0));
        state.PauseTiming();
        album.reset();
        notebook.reset();
        state.ResumeTiming();
    }
    state.counters["per_category"] = benchmark::Counter(
        categories, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// An opened album of 10^4 categories; every run puts the tabs back in
// their file order first, so each sorts the same order.
void BM_AlphabetizeAlbum(benchmark::State& state) {
    AlbumGeneratorOptions options;
    options.pictures = static_cast<int>(state.range(0));
    options.categories = 10000;
    GeneratedAlbum info;
    const std::string& path = sharedAlbumFile(options, &info);
    TAlbumView notebook;
    auto album = std::make_unique<TAlbum>(&notebook, path.c_str());
    notebook.setAlbum(album.get());
    if (album->initialize(1, 0, 0) != kAlbumOk) {
        state.SkipWithError("the album did not open");
        return;
    }
    CAN* tabs = album->getGroup()->getCan();
    std::vector<WNDTHING*> fileOrder;
    for (int i = 0; i < tabs->count(); ++i) fileOrder.push_back(tabs->at(i));
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < tabs->count(); ++i) {
            WNDTHING* here = tabs->at(i);
            if (here != fileOrder[static_cast<std::size_t>(i)])
                tabs->exchange(1, here, fileOrder[static_cast<std::size_t>(i)], 0);
        }
        album->createTOC(1);
        state.ResumeTiming();
        album->alphabetize(1);
        benchmark::DoNotOptimize(album->getTOCCan()->at(0));
    }
    state.counters["pictures"] = info.pictures;
    state.counters["categories"] = info.categories;
    setPerPicture(state, info.pictures);
}

void registerAll() {
    for (int pictures : benchSizes())
        sized(benchmark::RegisterBenchmark("BM_AlphabetizeAlbum", BM_AlphabetizeAlbum), pictures)
            ->UseRealTime();
}

[[maybe_unused]] const int registered = (registerAll(), 0);

BENCHMARK(BM_Alphabetize)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);

}  // namespace
