// The object library on one tab of 10^4 to 10^6 pictures: reading and
// writing its records, walking it with nextAfter, the search match over
// every picture, and the key index. per_picture should stay flat.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "platform/objects/bagmngr.h"
#include "platform/objects/can.h"
#include "platform/objects/item.h"
#include "platform/objects/strdict.h"
#include "platform/objects/tab.h"
#include "platform/system/istream.h"

namespace {

// Gives a path in a scratch folder that the first call makes and later calls share. mkdtemp
// overwrites the six X in place, so it needs the string's own writable buffer.
std::string benchFile(const std::string& name) {
    static const std::string dir = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/benchobjXXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        return pattern;
    }();
    // Constructed after `dir` and therefore destroyed before it, so the destructor can still read
    // the path at exit. The error_code form keeps a failed removal from throwing out of a
    // destructor.
    static struct Cleanup {
        ~Cleanup() {
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        }
    } cleanup;
    return dir + "/" + name;
}

// The order of the members matters: they are destroyed from the last to the first, so the tab goes
// before the bag manager and the dictionary whose pointers it was given.
struct TabAlbum {
    int ok = 0;
    std::unique_ptr<TStrDict> dict{new TStrDict(&ok, 0)};
    std::unique_ptr<TBagMngr> bags{new TBagMngr(nullptr, dict.get())};
    std::unique_ptr<TTab> tab;

    explicit TabAlbum(int pictures) {
        tab.reset(new TTab(1, "Everything", dict.get(), bags.get()));
        CAN* can = tab->getCan();
        can->reserve(pictures);
        for (int i = 0; i < pictures; ++i) {
            std::string path =
                "/photos/folder" + std::to_string(i / 200) + "/IMG_" + std::to_string(i) + ".JPG";
            // The product is taken in 64 bits because 999,999 × 7919 doesn't fit in an int. The
            // remainder scatters the numbers: picture 1 gets 7919, picture 13 gets 102,947 -
            // 100,003 = 2944. They repeat after 100,003 pictures.
            std::string caption =
                "Caption number " + std::to_string(std::int64_t(i) * 7919 % 100003);
            can->append(new TItem(1, path.c_str(), caption.c_str(), "holiday, sea", dict.get(),
                                  bags.get(), tab.get()));
        }
    }
    // For reading: the tab stays null, and the caller replaces `bags` and sets `tab` from the
    // stream.
    TabAlbum() = default;
};

// Each size is written once per run.
const std::string& fileOf(int pictures) {
    static std::map<int, std::string> made;
    auto it = made.find(pictures);
    if (it != made.end()) return it->second;
    TabAlbum album(pictures);
    const std::string path = benchFile("tab" + std::to_string(pictures));
    IStream out;
    out.open(path.c_str(), kOpenCreate);
    // Bags, tab, dictionary: the benchmarks that read the file take the parts in this same order,
    // so a change here must be made there too.
    album.bags->write(out);
    album.tab->write(out);
    std::uint32_t position = 0;
    album.dict->write(out, position);
    out.close();
    // Tested after close, so that an error while closing counts as well. A broken file would spoil
    // every later reading, hence the abort.
    if (out.fail()) std::abort();
    return made.emplace(pictures, path).first->second;
}

// An inverted rate is seconds per picture: 10 passes over 100,000 pictures in 0.5 s are 2,000,000
// pictures a second, shown as 0.5 µs.
void perPicture(benchmark::State& state) {
    state.counters["per_picture"] =
        benchmark::Counter(double(state.iterations()) * double(state.range(0)),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ReadTab(benchmark::State& state) {
    const std::string& path = fileOf(int(state.range(0)));
    for (auto _ : state) {
        IStream in;
        in.open(path.c_str(), kOpenReadOnly);
        // Declared inside the loop, so freeing the whole album is part of the time measured.
        TabAlbum album;
        album.bags.reset(new TBagMngr(in, nullptr, album.dict.get()));
        album.tab.reset(new TTab(in, 1, 0, album.dict.get(), album.bags.get()));
        album.dict->read(in);
        if (in.bad()) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(album.tab->getCan()->count());
    }
    perPicture(state);
}

void BM_WriteTab(benchmark::State& state) {
    TabAlbum album(int(state.range(0)));
    const std::string path = benchFile("write");
    for (auto _ : state) {
        IStream out;
        out.open(path.c_str(), kOpenCreate);
        album.bags->write(out);
        album.tab->write(out);
        std::uint32_t position = 0;
        album.dict->write(out, position);
        out.close();
        if (out.fail()) state.SkipWithError("write failed");
    }
    perPicture(state);
}

// nextAfter gets the picture, not its index. If it searched for its place from the start each
// time, the walk would grow with the square of the count and per_picture would climb.
void BM_WalkNextAfter(benchmark::State& state) {
    TabAlbum album(int(state.range(0)));
    CAN* can = album.tab->getCan();
    for (auto _ : state) {
        int n = 0;
        for (WNDTHING* t = can->at(0); t != nullptr; t = can->nextAfter(t)) ++n;
        benchmark::DoNotOptimize(n);
    }
    perPicture(state);
}

void BM_MatchEveryPicture(benchmark::State& state) {
    TabAlbum album(int(state.range(0)));
    CAN* can = album.tab->getCan();
    for (auto _ : state) {
        // The captions say "number" in small letters, so there are hits only if matching ignores
        // case. The sum is there to keep the calls from being optimized away, and its value isn't
        // checked.
        int hits = 0;
        for (int i = 0; i < can->count(); ++i) hits += can->at(i)->matches("NUMBER 4242");
        benchmark::DoNotOptimize(hits);
    }
    perPicture(state);
}

// A tab builds its index once, so every pass needs a newly read one; that reading is kept out of
// the time. What is timed is a single findKey, and perPicture spreads it over all pictures.
void BM_KeyIndexAfterOpen(benchmark::State& state) {
    const std::string& path = fileOf(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        IStream in;
        in.open(path.c_str(), kOpenReadOnly);
        TabAlbum album;
        album.bags.reset(new TBagMngr(in, nullptr, album.dict.get()));
        album.tab.reset(new TTab(in, 1, 0, album.dict.get(), album.bags.get()));
        album.dict->read(in);
        state.ResumeTiming();
        // The first duplicate test builds the index; the rest are lookups.
        auto* last = static_cast<TItem*>(album.tab->getCan()->at(int(state.range(0)) - 1));
        benchmark::DoNotOptimize(album.tab->findKey(last->getKey()));
        state.PauseTiming();
        // Dropped while the clock stands, so that freeing the pictures and the index isn't
        // counted.
        album.tab.reset();
        state.ResumeTiming();
    }
    perPicture(state);
}

// Gives three sizes: 10,000, 100,000 and 1,000,000.
BENCHMARK(BM_ReadTab)->RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteTab)->RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkNextAfter)
    ->RangeMultiplier(10)
    ->Range(10000, 1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatchEveryPicture)
    ->RangeMultiplier(10)
    ->Range(10000, 1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeyIndexAfterOpen)
    ->RangeMultiplier(10)
    ->Range(10000, 1000000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
