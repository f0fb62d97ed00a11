// Importing 10^3 to 10^6 pictures into one category with addItem, one by
// one, as a host does when the user drops a folder. The per_picture counter
// is the time per picture; it stays flat when importing is linear.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "album/album.h"
#include "album/album_view.h"
#include "album_generator.h"
#include "harness.h"
#include "platform/notebook/notebook.h"
#include "platform/objects/item.h"
#include "platform/objects/tab.h"
#include "platform/system/winapi.h"

namespace {

struct Import {
    explicit Import(int pictures) : album(std::make_unique<TAlbum>(&notebook, nullptr)) {
        notebook.setAlbum(album.get());
        album->initialize(1, 0, 0);  // no path: an empty album
        auto* tab = new TTab(1, "Import", album->getPStrDict(), album->getPBagMngr());
        album->addNewTab(tab, nullptr, 1);
        album->setCurrentTab(tab);
        AlbumGeneratorOptions options;
        options.pictures = pictures;
        items.reserve(static_cast<std::size_t>(pictures));
        forEachGeneratedPicture(options, [&](const GeneratedPicture& p) {
            items.push_back(new TItem(
                1, std::string(p.path).c_str(), std::string(p.caption).c_str(),
                std::string(p.keywords).c_str(), album->getPStrDict(), album->getPBagMngr()));
        });
    }
    TAlbumView notebook;
    std::unique_ptr<TAlbum> album;
    std::vector<TItem*> items;  // not yet the album's
};

// Every picture is new: each is accepted.
void BM_ImportPictures(benchmark::State& state) {
    const int pictures = static_cast<int>(state.range(0));
    int accepted = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto import = std::make_unique<Import>(pictures);
        state.ResumeTiming();
        accepted = 0;
        for (TItem* item : import->items) accepted += import->album->addItem(0, item, nullptr);
        state.PauseTiming();
        import.reset();
        state.ResumeTiming();
    }
    if (accepted != pictures) state.SkipWithError("a new picture was refused");
    state.counters["pictures"] = pictures;
    state.counters["per_picture"] = benchmark::Counter(
        pictures, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The same folder dropped twice: the second round is refused picture by
// picture, each refusal shown (to a silent sink).
void BM_ImportFolderTwice(benchmark::State& state) {
    const int pictures = static_cast<int>(state.range(0));
    int refused = 0;
    // A sink that counts the refusals and does not show their text.
    setMessageBoxSink(
        [&](HWND, const char*, const char*, unsigned) {
            ++refused;
            return IDOK;
        },
        false);
    for (auto _ : state) {
        state.PauseTiming();
        auto import = std::make_unique<Import>(pictures);
        auto again = std::make_unique<Import>(pictures);  // other objects, the same paths
        std::vector<TItem*> copies;
        copies.reserve(again->items.size());
        for (TItem* item : again->items) {
            copies.push_back(new TItem(1, item, import->album->getPStrDict(),
                                       import->album->getPBagMngr(), nullptr));
        }
        refused = 0;
        state.ResumeTiming();
        for (TItem* item : import->items) import->album->addItem(0, item, nullptr);
        for (TItem* item : copies) import->album->addItem(0, item, nullptr);
        state.PauseTiming();
        for (TItem* item : copies) delete item;  // refused: still ours
        for (TItem* item : again->items) delete item;
        import.reset();
        again.reset();
        state.ResumeTiming();
    }
    setMessageBoxSink({});
    if (refused != pictures) state.SkipWithError("a copy was not refused");
    state.counters["pictures"] = 2.0 * pictures;
    state.counters["per_picture"] =
        benchmark::Counter(2.0 * pictures, benchmark::Counter::kIsIterationInvariantRate |
                                               benchmark::Counter::kInvert);
}

void registerAll() {
    for (int pictures : benchSizes()) {
        sized(benchmark::RegisterBenchmark("BM_ImportPictures", BM_ImportPictures), pictures)
            ->UseRealTime();
        sized(benchmark::RegisterBenchmark("BM_ImportFolderTwice", BM_ImportFolderTwice), pictures)
            ->UseRealTime();
    }
}

[[maybe_unused]] const int registered = (registerAll(), 0);

}  // namespace
