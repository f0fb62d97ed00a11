// One first open of an album in a fresh process, as a command makes it:
// the album opened and initialized, then the file name of its first
// picture asked for (the first text read). Prints the two times in
// nanoseconds: "OPEN TEXT". bench_open runs it once per iteration, so that
// nothing a previous opening left (pooled pictures, pages mapped) helps.
//
//   open_once ALBUM
#include <chrono>
#include <cstdio>

#include "album/album.h"
#include "album/album_view.h"
#include "group/group.h"
#include "platform/notebook/notebook.h"
#include "platform/objects/can.h"
#include "platform/objects/item.h"
#include "platform/objects/tab.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: open_once ALBUM\n");
        return 2;
    }
    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    TAlbumView notebook;
    auto* album = new TAlbum(&notebook, argv[1]);
    notebook.setAlbum(album);
    if (album->initialize(1, 0, 0) != kAlbumOk) return 1;
    const auto t1 = Clock::now();
    char name[4096] = "";
    CAN* tabs = album->getGroup()->getCan();
    for (int i = 0; i < tabs->count() && name[0] == '\0'; ++i) {
        auto* tab = static_cast<TTab*>(tabs->at(i));
        if (tab->getCan()->count() > 0)
            static_cast<TItem*>(tab->getCan()->at(0))->getName(name, sizeof name);
    }
    const auto t2 = Clock::now();
    // Closing is no part of a first open.
    notebook.setAlbum(nullptr);
    delete album;
    if (name[0] == '\0') return 1;
    std::printf("%lld %lld\n", static_cast<long long>(std::chrono::nanoseconds(t1 - t0).count()),
                static_cast<long long>(std::chrono::nanoseconds(t2 - t1).count()));
    return 0;
}
