// The peak memory of printing, and of album serve's thumbnails, when the
// pictures cost far more to decode than their pixels suggest: twelve
// interlaced PNGs of 15000 × 15000 (657 KB each, over 600 MiB of frame
// each), which print as placeholders without being decoded; twelve
// interlaced PNGs of 3000 × 2500 just within the 48 MiB decoding budget,
// which decode one at a time; and twelve small JPEGs beside them, the
// fixed share of the libraries and the PDF. Each run is a child process of
// its own, so its peak (maximum resident size) is its own.
//
//   BENCH_DECODE_DIR  where the pictures are made and kept between runs
//                     (default /tmp/albumengine-bench-decode)
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vips/vips.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "album/album.h"
#include "album/album_view.h"
#include "cli/serve/thumbnail_cache.h"
#include "platform/objects/can.h"
#include "platform/objects/item.h"
#include "platform/objects/tab.h"
#include "platform/print/metrdlg.h"
#include "platform/print/pdfprinter.h"

namespace {

constexpr int kPictures = 12;  // one page of the default grid

std::string benchDir() {
    const char* dir = std::getenv("BENCH_DECODE_DIR");
    return dir != nullptr && dir[0] != '\0' ? dir : "/tmp/albumengine-bench-decode";
}

struct Set {
    const char* name;
    int width, height;
    bool interlaced;  // a PNG, else a JPEG
};
const Set kSets[] = {
    {"interlaced-15000", 15000, 15000, true},
    {"interlaced-3000", 3000, 2500, true},
    {"small-jpeg", 800, 600, false},
};

std::string picturePath(const Set& set, int i) {
    return benchDir() + "/" + set.name + "/" + std::to_string(i) +
           (set.interlaced ? ".png" : ".jpg");
}

// One picture made with libvips, copied to the rest of the names.
bool makePictures(const Set& set) {
    std::filesystem::create_directories(benchDir() + "/" + set.name);
    const std::string first = picturePath(set, 0);
    struct stat held {};
    if (::stat(first.c_str(), &held) != 0) {
        if (VIPS_INIT("bench_decode") != 0) return false;
        VipsImage *noise = nullptr, *picture = nullptr;
        // Noise in a small tile repeated: photo-like bytes that still
        // compress to little.
        bool ok =
            vips_gaussnoise(&noise, 64, 64, "sigma", 40.0, "mean", 128.0, NULL) == 0 &&
            vips_replicate(noise, &picture, set.width / 64 + 1, set.height / 64 + 1, NULL) == 0;
        VipsImage* cropped = nullptr;
        VipsImage* rgb = nullptr;
        ok = ok && vips_crop(picture, &cropped, 0, 0, set.width, set.height, NULL) == 0;
        VipsImage* bands[3] = {cropped, cropped, cropped};
        ok = ok && vips_bandjoin(bands, &rgb, 3, NULL) == 0;
        VipsImage* bytes = nullptr;
        ok = ok && vips_cast_uchar(rgb, &bytes, NULL) == 0;
        const std::string part = first + ".part";
        if (ok) {
            ok = set.interlaced ? vips_pngsave(bytes, part.c_str(), "interlace", TRUE,
                                               "compression", 9, NULL) == 0
                                : vips_jpegsave(bytes, part.c_str(), "Q", 90, NULL) == 0;
        }
        for (VipsImage* image : {noise, picture, cropped, rgb, bytes})
            if (image != nullptr) g_object_unref(image);
        if (!ok || std::rename(part.c_str(), first.c_str()) != 0) return false;
    }
    for (int i = 1; i < kPictures; ++i) {
        std::error_code error;
        std::filesystem::copy_file(first, picturePath(set, i),
                                   std::filesystem::copy_options::skip_existing, error);
        if (error) return false;
    }
    return true;
}

struct Run {
    bool ok = false;
    double seconds = 0;
    long peakKiB = 0;
    int placeholders = 0;  // written by the child through a pipe
};

// Runs `work` in a child process; its result (a count, or -1 for failure)
// comes back through a pipe.
template <typename Work>
Run inChild(Work work) {
    Run run;
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return run;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        ::close(pipeEnds[0]);
        const int result = work();
        const bool written = ::write(pipeEnds[1], &result, sizeof result) == sizeof result;
        _exit(result >= 0 && written ? 0 : 1);
    }
    ::close(pipeEnds[1]);
    int result = -1;
    const bool read = pid > 0 && ::read(pipeEnds[0], &result, sizeof result) == sizeof result;
    ::close(pipeEnds[0]);
    int status = 0;
    rusage usage{};
    if (pid > 0 && wait4(pid, &status, 0, &usage) == pid) {
        run.ok = read && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        run.peakKiB = usage.ru_maxrss;
        run.placeholders = result;
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return run;
}

// The twelve pictures as one category, printed as `album print` prints:
// the placeholders it printed, or -1.
int printSet(const Set& set) {
    // The allocator as album print sets it up.
    mallopt(M_ARENA_MAX, 2);
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    TAlbumView notebook;
    const std::string albumPath = benchDir() + "/" + set.name + ".ALB";
    std::filesystem::remove(albumPath);
    TAlbum album(&notebook, albumPath.c_str());
    notebook.setAlbum(&album);
    album.initialize(0, 0, 0);
    auto* tab = new TTab(0, set.name, album.getPStrDict(), album.getPBagMngr());
    for (int i = 0; i < kPictures; ++i)
        tab->getCan()->append(new TItem(0, picturePath(set, i).c_str(), "", "", album.getPStrDict(),
                                        album.getPBagMngr(), tab));
    if (album.addNewTab(tab, nullptr, 1) != 1) return -1;
    TPdfPrinter printer(benchDir() + "/" + set.name + ".pdf", TPdfPrinter::Paper::A4);
    TMetrDlg meter;
    CAN* tabs = album.getCurrentTabCan();
    if (album.print(&printer, tabs, tabs, 0, 0, 1, 1, &meter, nullptr, 0) != 1) return -1;
    const int placeholders = int(printer.placeholders().size());
    return printer.close() ? placeholders : -1;
}

// album serve's thumbnails of the twelve, from a cold cache, all asked at
// once as a page of them asks: the pictures without one, or -1.
int thumbnailSet(const Set& set) {
    mallopt(M_MMAP_THRESHOLD, 4 << 20);  // as album serve sets it up
    const std::string cache = benchDir() + "/" + set.name + "-cache";
    std::filesystem::remove_all(cache);
    serve::ThumbnailCache thumbnails(cache, 0);
    std::atomic<int> refused{0};
    std::vector<std::thread> requests;
    for (int i = 0; i < kPictures; ++i) {
        requests.emplace_back([&, i] {
            if (!thumbnails.get(picturePath(set, i), serve::ThumbnailCache::Size::Large).ok)
                ++refused;
        });
    }
    for (std::thread& request : requests) request.join();
    std::filesystem::remove_all(cache);
    return refused;
}

template <typename Work>
void measure(benchmark::State& state, Work work) {
    const Set& set = kSets[state.range(0)];
    state.SetLabel(set.name);
    if (!inChild([&] { return makePictures(set) ? 0 : -1; }).ok) {
        state.SkipWithError("could not make the pictures");
        return;
    }
    for (auto _ : state) {
        const Run run = inChild([&] { return work(set); });
        if (!run.ok) {
            state.SkipWithError("the run failed");
            return;
        }
        state.SetIterationTime(run.seconds);
        state.counters["peak_MiB"] = double(run.peakKiB) / 1024.0;
        state.counters["placeholders"] = run.placeholders;
        state.counters["wall_s"] = run.seconds;
    }
}

void BM_PrintTwelve(benchmark::State& state) {
    measure(state, printSet);
}

void BM_ServeThumbnailsOfTwelve(benchmark::State& state) {
    measure(state, thumbnailSet);
}

BENCHMARK(BM_PrintTwelve)
    ->DenseRange(0, 2)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_ServeThumbnailsOfTwelve)
    ->DenseRange(0, 2)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
