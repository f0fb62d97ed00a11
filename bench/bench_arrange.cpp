// Removing and moving many pictures of one category, 10^3 to 10^5 of
// them, the way `album rm --missing` and `album mv` do it: through the
// album's removePictures and addItem. Half of the pictures go, every other
// one, so that removing them one by one would shift the rest each time.
// The per_picture counter stays flat while the work is linear.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "album/album.h"
#include "album/album_view.h"
#include "album_generator.h"
#include "harness.h"
#include "platform/notebook/notebook.h"
#include "platform/objects/can.h"
#include "platform/objects/item.h"
#include "platform/objects/tab.h"

namespace {

// An album without a file, with the categories From and To, where From holds the generated
// pictures and chosen points at every other one. Each timed round builds a new one, since removing
// or moving uses it up.
struct TwoCategories {
    explicit TwoCategories(int pictures) : album(std::make_unique<TAlbum>(&notebook, nullptr)) {
        notebook.setAlbum(album.get());
        album->initialize(1, 0, 0);  // no path: an empty album
        from = new TTab(1, "From", album->getPStrDict(), album->getPBagMngr());
        to = new TTab(1, "To", album->getPStrDict(), album->getPBagMngr());
        album->addNewTab(from, nullptr, 1);
        album->addNewTab(to, nullptr, 1);
        // addItem is given no category, so the current one decides where the pictures go;
        // BM_MoveHalf switches to To for the same reason.
        album->setCurrentTab(from);
        AlbumGeneratorOptions options;
        options.pictures = pictures;
        forEachGeneratedPicture(options, [&](const GeneratedPicture& p) {
            album->addItem(0,
                           new TItem(1, std::string(p.path).c_str(), std::string(p.caption).c_str(),
                                     std::string(p.keywords).c_str(), album->getPStrDict(),
                                     album->getPBagMngr()),
                           nullptr);
        });
        CAN* can = from->getCan();
        // Even positions are taken: of 5 pictures, 0, 2 and 4 are chosen and 2 stay. The pointers
        // are collected before anything is removed, while the positions still hold.
        for (int i = 0; i < can->count(); i += 2) chosen.push_back(static_cast<TItem*>(can->at(i)));
    }
    void remove(const std::vector<TItem*>& pictures) {
        album->removePictures(0, from, pictures, 0);
    }
    // Declared before album, which is given its address: members are destroyed in reverse order,
    // so the view outlives the album.
    TAlbumView notebook;
    std::unique_ptr<TAlbum> album;
    TTab* from = nullptr;
    TTab* to = nullptr;
    std::vector<TItem*> chosen;  // every other picture of From
};

void perChosen(benchmark::State& state, int pictures) {
    state.counters["pictures"] = pictures;
    setPerPicture(state, pictures / 2);
}

// Only the removal is timed; building, counting and destroying the album happen with the clock
// stopped.
void BM_RemoveHalf(benchmark::State& state) {
    const int pictures = static_cast<int>(state.range(0));
    int left = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto album = std::make_unique<TwoCategories>(pictures);
        state.ResumeTiming();
        album->remove(album->chosen);
        state.PauseTiming();
        left = album->from->getCan()->count();
        album.reset();
        state.ResumeTiming();
    }
    if (left != pictures / 2) state.SkipWithError("pictures were left behind");
    perChosen(state, pictures);
}

void BM_MoveHalf(benchmark::State& state) {
    const int pictures = static_cast<int>(state.range(0));
    int moved = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto album = std::make_unique<TwoCategories>(pictures);
        state.ResumeTiming();
        TAlbum& a = *album->album;
        a.setCurrentTab(album->to);
        for (TItem* picture : album->chosen) {
            // The copy is made from the original, so the originals are removed only after this
            // loop. A refused copy stays ours to delete.
            auto* copy = new TItem(0, picture, a.getPStrDict(), a.getPBagMngr(), album->to);
            if (a.addItem(0, copy, nullptr) == 0) delete copy;
        }
        album->remove(album->chosen);
        state.PauseTiming();
        moved = album->to->getCan()->count();
        album.reset();
        state.ResumeTiming();
    }
    // Rounded up, as the chosen ones are: of 5 pictures 3 move, while BM_RemoveHalf leaves 5 / 2 =
    // 2.
    if (moved != (pictures + 1) / 2) state.SkipWithError("a picture was not moved");
    perChosen(state, pictures);
}

void registerAll() {
    for (int pictures : benchSizes()) {
        if (pictures > 100000) continue;
        sized(benchmark::RegisterBenchmark("BM_RemoveHalf", BM_RemoveHalf), pictures)
            ->UseRealTime();
        sized(benchmark::RegisterBenchmark("BM_MoveHalf", BM_MoveHalf), pictures)->UseRealTime();
    }
}

// The comma expression runs registerAll while static objects are initialised and then yields 0, so
// registration needs no call from main.
[[maybe_unused]] const int registered = (registerAll(), 0);

}  // namespace
