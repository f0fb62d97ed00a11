// Searching albums of 10^3 to 10^6 pictures with findAll and findNext,
// beside what a user would otherwise do: `grep -c -i -F` over a text file
// holding the same captions, keywords and paths, one picture a line.
//
// Texts: "cat" is a caption/keyword word met on about one picture in 15;
// "zebra" occurs nowhere, so every picture is asked (findNext from the
// first picture asks nearly every picture twice). Each run of find all and
// of the whole-album find next is a new search: the text alternates with
// its capitals.
#include <benchmark/benchmark.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "album/album.h"
#include "album/album_view.h"
#include "album_generator.h"
#include "harness.h"
#include "platform/notebook/notebook.h"
#include "platform/objects/can.h"
#include "platform/objects/item.h"
#include "platform/objects/tab.h"

namespace {

// One opened album and its text file per size; the previous size is let go
// so that only one large album is in memory.
struct Opened {
    explicit Opened(int pictures) {
        AlbumGeneratorOptions options;
        options.pictures = pictures;
        albumPath = sharedAlbumFile(options);
        textPath = sharedTextFile(options);
        album = std::make_unique<TAlbum>(&notebook, albumPath.c_str());
        notebook.setAlbum(album.get());
        if (album->initialize(1, 0, 0) != kAlbumOk) std::abort();
        // The first search after opening also lets the dictionary index the
        // texts it read (BM_FindAllFirst measures that); the others run warm.
        album->findAll(1, "cat");
        dropFound();
    }
    ~Opened() { album.reset(); }
    // Takes the result tab of the last search out again, so every run
    // searches the same album.
    void dropFound() {
        if (TTab* found = album->getFoundTab()) album->removeTab(found);
    }
    std::string albumPath;
    std::string textPath;
    TAlbumView notebook;
    std::unique_ptr<TAlbum> album;
};

Opened& opened(int pictures) {
    static std::unique_ptr<Opened> current;
    static int size = 0;
    if (!current || size != pictures) {
        current.reset();
        current = std::make_unique<Opened>(pictures);
        size = pictures;
    }
    return *current;
}

int grepCount(const std::string& text, const std::string& file) {
    int status = -1;
    const std::string out = runCapture({"grep", "-c", "-i", "-F", "--", text, file}, &status);
    // grep answers 1 when nothing matched; the count is there all the same.
    if (status != 0 && status != 1) return -1;
    return std::atoi(out.c_str());
}

void perPicture(benchmark::State& state, int pictures) {
    state.counters["pictures"] = pictures;
    setPerPicture(state, pictures);
}

// The text, and the same text in capitals: searched in turn, every run is
// a new search (nothing the last search of the same text remembered helps).
struct Alternating {
    explicit Alternating(const char* text) : lower(text), upper(text) {
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    const char* next() { return (flip = !flip) ? upper.c_str() : lower.c_str(); }
    std::string lower, upper;
    bool flip = false;
};

void BM_FindAll(benchmark::State& state, const char* text) {
    const int pictures = static_cast<int>(state.range(0));
    Opened& o = opened(pictures);
    Alternating texts(text);
    int found = 0;
    for (auto _ : state) {
        found = o.album->findAll(1, texts.next());
        state.PauseTiming();
        o.dropFound();
        state.ResumeTiming();
    }
    state.counters["found"] = found;
    perPicture(state, pictures);
}

// The first search on an album just opened.
void BM_FindAllFirst(benchmark::State& state, const char* text) {
    const int pictures = static_cast<int>(state.range(0));
    Opened& o = opened(pictures);
    // The opened album holds its file deny-write: a copy opens beside it.
    const std::string copy = benchScratchDir() + "/first.alb";
    std::filesystem::copy_file(o.albumPath, copy,
                               std::filesystem::copy_options::overwrite_existing);
    int found = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TAlbumView notebook;
        auto album = std::make_unique<TAlbum>(&notebook, copy.c_str());
        notebook.setAlbum(album.get());
        if (album->initialize(1, 0, 0) != kAlbumOk) std::abort();
        state.ResumeTiming();
        found = album->findAll(1, text);
        state.PauseTiming();
        album.reset();
        state.ResumeTiming();
    }
    std::filesystem::remove(copy);
    state.counters["found"] = found;
    perPicture(state, pictures);
}

void BM_FindNextNoMatch(benchmark::State& state) {
    const int pictures = static_cast<int>(state.range(0));
    Opened& o = opened(pictures);
    auto* first = static_cast<TTab*>(o.album->getCurrentTabCan()->at(0));
    auto* start = static_cast<TItem*>(first->getCan()->at(0));
    Alternating texts("zebra");
    for (auto _ : state) {
        benchmark::DoNotOptimize(o.album->findNext(nullptr, nullptr, start, first, texts.next()));
    }
    perPicture(state, pictures);
}

// Stepping on from match to match, as a user pressing "find next": the
// same text every time.
void BM_FindNextStep(benchmark::State& state) {
    const int pictures = static_cast<int>(state.range(0));
    Opened& o = opened(pictures);
    for (auto _ : state) {
        benchmark::DoNotOptimize(o.album->findNext(nullptr, nullptr, o.album->getCurrentItem(),
                                                   o.album->getCurrentTab(), "cat"));
    }
    state.counters["pictures"] = pictures;
}

void BM_Grep(benchmark::State& state, const char* text) {
    const int pictures = static_cast<int>(state.range(0));
    Opened& o = opened(pictures);
    int count = 0;
    for (auto _ : state) count = grepCount(text, o.textPath);
    if (count < 0) state.SkipWithError("grep did not answer");
    state.counters["found"] = count;
    perPicture(state, pictures);
}

// Grouped by size, so that each album is generated and opened once.
void registerAll() {
    for (int pictures : benchSizes()) {
        auto add = [pictures](benchmark::internal::Benchmark* b) {
            sized(b, pictures)->UseRealTime();
        };
        add(benchmark::RegisterBenchmark("BM_FindAllFirst/cat", BM_FindAllFirst, "cat"));
        add(benchmark::RegisterBenchmark("BM_FindAll/cat", BM_FindAll, "cat"));
        add(benchmark::RegisterBenchmark("BM_Grep/cat", BM_Grep, "cat"));
        add(benchmark::RegisterBenchmark("BM_FindAll/zebra", BM_FindAll, "zebra"));
        add(benchmark::RegisterBenchmark("BM_FindNextNoMatch/zebra", BM_FindNextNoMatch));
        add(benchmark::RegisterBenchmark("BM_Grep/zebra", BM_Grep, "zebra"));
        sized(benchmark::RegisterBenchmark("BM_FindNextStep/cat", BM_FindNextStep), pictures)
            ->Unit(benchmark::kMicrosecond);
    }
}

[[maybe_unused]] const int registered = (registerAll(), 0);

}  // namespace
