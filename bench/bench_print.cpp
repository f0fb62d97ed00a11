// Printing an album of 12-megapixel photos to PDF, beside ImageMagick's
// montage making a contact-sheet PDF of the same pictures in the same grid
// (three across, four down) and libvips' own vipsthumbnail making the
// thumbnails alone: wall time, peak memory (the maximum resident size of
// the process doing the work) and the size of the PDF. A second print of
// many more pictures (the same files again and again) shows whether
// memory grows with the album.
//
// Every measured run happens in a child process, ours as much as montage,
// so the peak memory of each is its own.
//
//   BENCH_PRINT_DIR      where the pictures are made and kept between runs
//                        (default /tmp/albumengine-bench-print)
//   BENCH_PRINT_PICTURES how many (default 300)
//   BENCH_PRINT_LARGE    pictures of the large album (default 12000)
//
// Beside them, the thumbnails album serve makes of the same pictures
// through its ThumbnailCache (cold, in a scratch cache folder), and the
// print path's decoder alone, at the size of serve's thumbnails and at the
// size of a printed cell, both on the same number of threads.
//
// Run it through bench/print_vs_montage.sh.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vips/vips.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "album/album.h"
#include "album/album_view.h"
#include "cli/serve/thumbnail_cache.h"
#include "platform/notebook/notebook.h"
#include "platform/objects/can.h"
#include "platform/objects/item.h"
#include "platform/objects/tab.h"
#include "platform/print/metrdlg.h"
#include "platform/print/pdfprinter.h"
#include "platform/print/thumbnails.h"

extern char** environ;

namespace {

constexpr int kWidth = 4000, kHeight = 3000;  // 12 megapixels
constexpr int kPerCategory = 12;              // one page of each category

std::string benchDir() {
    const char* dir = std::getenv("BENCH_PRINT_DIR");
    return dir != nullptr && dir[0] != '\0' ? dir : "/tmp/albumengine-bench-print";
}

int pictureCount() {
    const char* n = std::getenv("BENCH_PRINT_PICTURES");
    return n != nullptr ? std::max(1, std::atoi(n)) : 300;
}

std::string picturePath(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "/photo%04d.jpg", i);
    return benchDir() + "/pictures" + name;
}

// A photo-like picture: a gradient in a colour of its own under fine noise,
// so it compresses about as a photograph does (a few megabytes).
bool makePicture(const std::string& path, int seed) {
    const bool portrait = seed % 5 == 4;
    const int w = portrait ? kHeight : kWidth, h = portrait ? kWidth : kHeight;
    VipsImage *xyz = nullptr, *x = nullptr, *noise = nullptr, *sum = nullptr, *rgb = nullptr;
    bool ok = vips_xyz(&xyz, w, h, NULL) == 0 && vips_extract_band(xyz, &x, 0, NULL) == 0 &&
              vips_gaussnoise(&noise, w, h, "sigma", 10.0, "mean", 0.0, NULL) == 0;
    if (ok) {
        VipsImage* parts[2];
        VipsImage* gradient = nullptr;
        ok = vips_linear1(x, &gradient, 140.0 / w, 0.0, NULL) == 0;
        if (ok) {
            parts[0] = gradient;
            parts[1] = noise;
            ok = vips_sum(parts, &sum, 2, NULL) == 0;
            g_object_unref(gradient);
        }
    }
    if (ok) {
        double a[3] = {1.0, 0.7, 0.4};
        double b[3] = {double(40 + seed * 37 % 80), double(60 + seed * 53 % 90),
                       double(30 + seed * 71 % 120)};
        ok = vips_linear(sum, &rgb, a, b, 3, "uchar", TRUE, NULL) == 0 &&
             vips_jpegsave(rgb, path.c_str(), "Q", 90, NULL) == 0;
    }
    for (VipsImage* image : {xyz, x, noise, sum, rgb})
        if (image != nullptr) g_object_unref(image);
    if (!ok) vips_error_clear();
    return ok;
}

// Makes the pictures that are not there yet, on every processor.
bool makePictures(int count) {
    std::filesystem::create_directories(benchDir() + "/pictures");
    if (VIPS_INIT("bench_print") != 0) return false;
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    std::vector<std::thread> workers;
    const int threads = std::max(1, int(std::thread::hardware_concurrency()));
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            for (int i = next++; i < count; i = next++) {
                const std::string path = picturePath(i);
                struct stat st {};
                if (stat(path.c_str(), &st) == 0 && st.st_size > 0) continue;
                const std::string part = path + ".part";
                if (!makePicture(part, i) || std::rename(part.c_str(), path.c_str()) != 0)
                    failed = true;
            }
        });
    }
    for (std::thread& worker : workers) worker.join();
    return !failed;
}

struct Run {
    bool ok = false;
    double seconds = 0;
    long peakKiB = 0;  // the largest resident size of the processes
    // User and system time of a child: a busy machine stretches it less than
    // the wall time.
    double cpuSeconds = 0;
};

// Runs `work` in a child process and measures it.
template <typename Work>
Run inChild(Work work) {
    Run run;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) _exit(work() ? 0 : 1);
    int status = 0;
    rusage usage{};
    if (pid > 0 && wait4(pid, &status, 0, &usage) == pid) {
        run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        run.peakKiB = usage.ru_maxrss;
        run.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return run;
}

// Runs a program (found on PATH) and measures it; stdout and stderr go to
// `log`.
Run program(const std::vector<std::string>& args, const std::string& log) {
    Run run;
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    int status = 0;
    rusage usage{};
    if (spawned == 0 && wait4(pid, &status, 0, &usage) == pid) {
        run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        run.peakKiB = usage.ru_maxrss;
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return run;
}

double fileMiB(const std::string& path) {
    std::error_code error;
    const auto bytes = std::filesystem::file_size(path, error);
    return error ? 0.0 : double(bytes) / (1024.0 * 1024.0);
}

double pictureMiB(int count) {
    double total = 0;
    for (int i = 0; i < count; ++i) total += fileMiB(picturePath(i));
    return total;
}

bool ensurePictures(benchmark::State& state, int count) {
    static int made = -1;
    if (made < count) {
        const Run run = inChild([count] { return makePictures(count); });
        if (!run.ok) {
            state.SkipWithError("could not make the pictures");
            return false;
        }
        made = count;
    }
    return true;
}

void report(benchmark::State& state, const Run& run, const std::string& pdf, int count) {
    state.SetIterationTime(run.seconds);
    state.counters["pictures"] = count;
    state.counters["picture_MiB"] = pictureMiB(count);
    state.counters["wall_s"] = run.seconds;
    state.counters["peak_MiB"] = double(run.peakKiB) / 1024.0;
    state.counters["pdf_MiB"] = fileMiB(pdf);
}

int largeCount() {
    const char* n = std::getenv("BENCH_PRINT_LARGE");
    return n != nullptr ? std::max(1, std::atoi(n)) : 12000;
}

// The album: categories of twelve pictures, each a page of its own; past
// `files` pictures the files repeat.
bool printAlbum(const std::string& pdf, int count, int files) {
    TAlbumView notebook;
    const std::string albumPath = benchDir() + "/FAMILY.ALB";
    std::filesystem::remove(albumPath);
    TAlbum album(&notebook, albumPath.c_str());
    notebook.setAlbum(&album);
    album.initialize(0, 0, 0);  // no file yet: an empty album
    for (int first = 0; first < count; first += kPerCategory) {
        const std::string name = "Roll " + std::to_string(first / kPerCategory + 1);
        auto* tab = new TTab(0, name.c_str(), album.getPStrDict(), album.getPBagMngr());
        for (int i = first; i < std::min(count, first + kPerCategory); ++i) {
            const std::string caption = "Photo " + std::to_string(i + 1);
            tab->getCan()->append(new TItem(0, picturePath(i % files).c_str(), caption.c_str(), "",
                                            album.getPStrDict(), album.getPBagMngr(), tab));
        }
        if (album.addNewTab(tab, nullptr, 1) != 1) return false;
    }
    TPdfPrinter printer(pdf, TPdfPrinter::Paper::A4);
    TMetrDlg meter;
    CAN* tabs = album.getCurrentTabCan();
    const int printed = album.print(&printer, tabs, tabs, 0, 0, 1, 1, &meter, nullptr, 0);
    return printer.close() && printed == 1;
}

void BM_AlbumPrintToPdf(benchmark::State& state) {
    const int count = pictureCount();
    if (!ensurePictures(state, count)) return;
    const std::string pdf = benchDir() + "/album.pdf";
    for (auto _ : state) {
        const Run run = inChild([&] { return printAlbum(pdf, count, count); });
        if (!run.ok) {
            state.SkipWithError("printing failed");
            return;
        }
        report(state, run, pdf, count);
    }
}

// The same files over many more pages: the peak should not follow.
void BM_AlbumPrintToPdfLarge(benchmark::State& state) {
    const int files = pictureCount();
    const int count = largeCount();
    if (!ensurePictures(state, files)) return;
    const std::string pdf = benchDir() + "/album-large.pdf";
    for (auto _ : state) {
        const Run run = inChild([&] { return printAlbum(pdf, count, files); });
        if (!run.ok) {
            state.SkipWithError("printing failed");
            return;
        }
        report(state, run, pdf, files);
        state.counters["pictures"] = count;
    }
}

// libvips' thumbnailer on the same pictures at the size of a grid cell, on
// the same cores: one vipsthumbnail per processor the process may use, each
// with its share of the pictures (as xargs -P would run them); the decoding
// alone, no PDF. The peak is the largest of one process.
void BM_Vipsthumbnail(benchmark::State& state) {
    const int count = pictureCount();
    if (!ensurePictures(state, count)) return;
    const std::string out = benchDir() + "/thumbnails";
    const std::string log = benchDir() + "/vipsthumbnail.log";
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    const int processes =
        sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? std::max(1, CPU_COUNT(&cpus)) : 1;
    for (auto _ : state) {
        std::filesystem::remove_all(out);
        std::filesystem::create_directories(out);
        std::filesystem::remove(log);
        std::vector<std::thread> runs;
        std::vector<Run> results(static_cast<std::size_t>(processes));
        const auto start = std::chrono::steady_clock::now();
        for (int p = 0; p < processes; ++p) {
            std::vector<std::string> args = {"vipsthumbnail", "--size", "660x495", "-o",
                                             out + "/%s.jpg[Q=85,strip]"};
            for (int i = p; i < count; i += processes) args.push_back(picturePath(i));
            if (args.size() == 5) continue;
            runs.emplace_back(
                [&results, p, args, log] { results[std::size_t(p)] = program(args, log); });
        }
        for (std::thread& run : runs) run.join();
        Run total;
        total.ok = true;
        total.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        for (int p = 0; p < int(runs.size()); ++p) {
            total.ok = total.ok && results[std::size_t(p)].ok;
            total.peakKiB = std::max(total.peakKiB, results[std::size_t(p)].peakKiB);
        }
        if (!total.ok) {
            state.SkipWithError("vipsthumbnail failed; see vipsthumbnail.log");
            return;
        }
        report(state, total, "", count);
        state.counters["processes"] = processes;
    }
}

// Serve's thumbnails and the print decoder run on as many threads as the
// process may use, at most 16: serve's default. Printing's own default is
// also bounded by its memory budget (12 threads).
int decodingThreads() {
    return std::min(16, usableProcessors());
}

// The print path's decoder alone, as printing drives it: every picture
// requested ahead, then taken in order.
bool decodeForPrint(int count, int width, int height) {
    ThumbnailLoader::Options options;
    options.threads = decodingThreads();
    ThumbnailLoader loader(options);
    for (int i = 0; i < count; ++i) loader.request(picturePath(i), width, height);
    for (int i = 0; i < count; ++i) {
        cairo_surface_t* thumbnail = loader.take(picturePath(i), width, height);
        if (thumbnail == nullptr) return false;
        cairo_surface_destroy(thumbnail);
    }
    return true;
}

void printDecoder(benchmark::State& state, int width, int height) {
    const int count = pictureCount();
    if (!ensurePictures(state, count)) return;
    for (auto _ : state) {
        const Run run = inChild([&] { return decodeForPrint(count, width, height); });
        if (!run.ok) {
            state.SkipWithError("the print decoder failed");
            return;
        }
        report(state, run, "", count);
        state.counters["threads"] = decodingThreads();
        state.counters["cpu_s"] = run.cpuSeconds;
    }
}

// At the box of serve's thumbnails (the desktop's normal size).
void BM_PrintDecoderAt128(benchmark::State& state) {
    printDecoder(state, 128, 128);
}

// At the size of a printed cell.
void BM_PrintDecoderAtCell(benchmark::State& state) {
    printDecoder(state, 660, 495);
}

// album serve's thumbnails of the same pictures, from a cold cache: as many
// requests at once as the cache has threads, each waiting for its PNG to
// be in the cache.
bool makeServeThumbnails(int count, const std::string& cacheHome) {
    ::setenv("XDG_CACHE_HOME", cacheHome.c_str(), 1);
    serve::ThumbnailCache cache(serve::ThumbnailCache::defaultRoot(), decodingThreads());
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    std::vector<std::thread> requests;
    for (int t = 0; t < cache.threads(); ++t) {
        requests.emplace_back([&] {
            for (int i = next++; i < count; i = next++) {
                if (!cache.get(picturePath(i), serve::ThumbnailCache::Size::Normal).ok)
                    failed = true;
            }
        });
    }
    for (std::thread& request : requests) request.join();
    return !failed && cache.made() == count;
}

void BM_ServeThumbnailCache(benchmark::State& state) {
    const int count = pictureCount();
    if (!ensurePictures(state, count)) return;
    const std::string cacheHome = benchDir() + "/serve-cache";
    for (auto _ : state) {
        std::filesystem::remove_all(cacheHome);
        std::filesystem::create_directories(cacheHome);
        const Run run = inChild([&] { return makeServeThumbnails(count, cacheHome); });
        if (!run.ok) {
            state.SkipWithError("album serve's thumbnails failed");
            return;
        }
        report(state, run, "", count);
        state.counters["threads"] = decodingThreads();
        state.counters["cpu_s"] = run.cpuSeconds;
    }
}

// The cell of the album's A4 grid at 300 dpi, thumbnail and label.
std::vector<std::string> montageOptions() {
    // clang-format off
    return {"-font", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
            "-tile", "3x4",
            "-geometry", "660x495+24+24",
            "-pointsize", "24",
            "-label", "%f",
            "-density", "300",
            "-compress", "jpeg",
            "-quality", "85"};
    // clang-format on
}

// Debian's ImageMagick policy refuses its PDF coder; its PDF/A coder writes
// the same document.
std::string pdfTarget(const std::string& path) {
    return "PDFA:" + path;
}

// What a user types first: one montage over all the pictures.
void BM_MontageOneCommand(benchmark::State& state) {
    const int count = pictureCount();
    if (!ensurePictures(state, count)) return;
    const std::string pdf = benchDir() + "/montage-one.pdf";
    const std::string log = benchDir() + "/montage-one.log";
    for (auto _ : state) {
        std::filesystem::remove(pdf);
        std::filesystem::remove(log);
        std::vector<std::string> args = {"montage"};
        for (const std::string& option : montageOptions()) args.push_back(option);
        for (int i = 0; i < count; ++i) args.push_back(picturePath(i));
        args.push_back(pdfTarget(pdf));
        const Run run = program(args, log);
        report(state, run, pdf, count);
        state.counters["failed"] = run.ok ? 0 : 1;
    }
}

// What works within the policy's memory limits: one montage per page,
// each JPEG decoded at reduced size (jpeg:size), then the pages joined
// with pdfunite.
void BM_MontagePerPage(benchmark::State& state) {
    const int count = pictureCount();
    if (!ensurePictures(state, count)) return;
    const std::string pdf = benchDir() + "/montage-pages.pdf";
    const std::string log = benchDir() + "/montage-pages.log";
    for (auto _ : state) {
        std::filesystem::remove(log);
        Run total;
        total.ok = true;
        std::vector<std::string> pages;
        for (int first = 0; first < count && total.ok; first += kPerCategory) {
            const std::string page =
                benchDir() + "/montage-page" + std::to_string(first / kPerCategory) + ".pdf";
            std::vector<std::string> args = {"montage", "-define", "jpeg:size=1320x990"};
            for (const std::string& option : montageOptions()) args.push_back(option);
            for (int i = first; i < std::min(count, first + kPerCategory); ++i)
                args.push_back(picturePath(i));
            args.push_back(pdfTarget(page));
            const Run run = program(args, log);
            total.ok = run.ok;
            total.seconds += run.seconds;
            total.peakKiB = std::max(total.peakKiB, run.peakKiB);
            pages.push_back(page);
        }
        std::vector<std::string> unite = {"pdfunite"};
        for (const std::string& page : pages) unite.push_back(page);
        unite.push_back(pdf);
        const Run joined = total.ok ? program(unite, log) : Run{};
        total.ok = total.ok && joined.ok;
        total.seconds += joined.seconds;
        total.peakKiB = std::max(total.peakKiB, joined.peakKiB);
        for (const std::string& page : pages) std::filesystem::remove(page);
        if (!total.ok) {
            state.SkipWithError("montage per page failed; see montage-pages.log");
            return;
        }
        report(state, total, pdf, count);
    }
}

BENCHMARK(BM_AlbumPrintToPdf)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_AlbumPrintToPdfLarge)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_Vipsthumbnail)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
// The decoders take seconds, not minutes: the fastest of three runs
// counts, the figure a shared machine disturbs least.
double fastest(const std::vector<double>& runs) {
    return *std::min_element(runs.begin(), runs.end());
}
void fastestOfThree(benchmark::internal::Benchmark* b) {
    b->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond)
        ->Repetitions(3)
        ->ReportAggregatesOnly(true)
        ->ComputeStatistics("min", fastest);
}
BENCHMARK(BM_PrintDecoderAt128)->Apply(fastestOfThree);
BENCHMARK(BM_PrintDecoderAtCell)->Apply(fastestOfThree);
BENCHMARK(BM_ServeThumbnailCache)->Apply(fastestOfThree);
BENCHMARK(BM_MontageOneCommand)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_MontagePerPage)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
