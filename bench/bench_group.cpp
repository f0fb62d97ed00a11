// Adding many categories, each refused when its name is taken: every insert
// walks the tabs once, so this shows what that walk costs per tab.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "group/group.h"
#include "platform/objects/bagmngr.h"
#include "platform/objects/can.h"
#include "platform/objects/strdict.h"
#include "platform/objects/tab.h"

namespace {

// Names of one length, so the length alone never settles a comparison.
std::string nameOf(int i, bool accented) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, accented ? "Ärger %06d" : "Album %06d", i);
    return buffer;
}

void addCategories(benchmark::State& state, bool accented) {
    const int n = static_cast<int>(state.range(0));
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) names.push_back(nameOf(i, accented));
    int ok = 0;
    TStrDict dict(&ok, 0);
    TBagMngr bags(nullptr, &dict);
    for (auto _ : state) {
        TGroup group("Arrangements", 0, nullptr, 1);
        for (const std::string& name : names) {
            auto* tab = new TTab(1, name.c_str(), &dict, &bags);
            if (group.insert(tab, nullptr, 1, nullptr) == 0) delete tab;
        }
        benchmark::DoNotOptimize(group.getCan()->count());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_AddCategoriesAscii(benchmark::State& state) {
    addCategories(state, false);
}
void BM_AddCategoriesAccented(benchmark::State& state) {
    addCategories(state, true);
}

}  // namespace

BENCHMARK(BM_AddCategoriesAscii)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddCategoriesAccented)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
