// Sorting the table of contents together with the tabs, for 10^3 to 10^5
// categories. per_category stays nearly flat when the sort is n log n.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "album/album.h"
#include "album_generator.h"
#include "group/group.h"
#include "platform/can.h"
#include "platform/notebook.h"
#include "platform/tab.h"

namespace {

void BM_Alphabetize(benchmark::State& state) {
    const int categories = static_cast<int>(state.range(0));
    AlbumGeneratorOptions names;
    names.categories = categories;
    for (auto _ : state) {
        state.PauseTiming();
        auto notebook = std::make_unique<NOTEBOOK>();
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

BENCHMARK(BM_Alphabetize)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);

}  // namespace
