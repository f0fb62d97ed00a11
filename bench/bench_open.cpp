// Opening an album (construct + initialize, as a host does) for albums of
// 10^3 to 10^6 pictures. The per_picture counter is the time per picture;
// it stays flat when opening is linear.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "album/album.h"
#include "album_generator.h"
#include "platform/notebook.h"

namespace {

// One directory for the run's files, removed at exit.
class BenchDir {
public:
    BenchDir() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/benchopenXXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern;
    }
    ~BenchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

BenchDir& benchDir() {
    static BenchDir dir;
    return dir;
}

// Each size is generated once per run.
const std::string& albumOf(int pictures, GeneratedAlbum& info) {
    static std::map<int, std::pair<std::string, GeneratedAlbum>> made;
    auto it = made.find(pictures);
    if (it == made.end()) {
        AlbumGeneratorOptions options;
        options.pictures = pictures;
        options.foundTab = true;
        GeneratedAlbum generated;
        const std::string path = benchDir().path() + "/open" + std::to_string(pictures) + ".alb";
        if (!generateAlbumFile(path, options, &generated)) std::abort();
        it = made.emplace(pictures, std::make_pair(path, generated)).first;
    }
    info = it->second.second;
    return it->second.first;
}

void BM_OpenAlbum(benchmark::State& state) {
    GeneratedAlbum info;
    const std::string& path = albumOf(static_cast<int>(state.range(0)), info);
    for (auto _ : state) {
        NOTEBOOK notebook;
        auto* album = new TAlbum(&notebook, path.c_str());
        notebook.setAlbum(album);
        const int result = album->initialize(1, 0, 0);
        if (result != kAlbumOk) {
            state.SkipWithError("the album did not open");
            delete album;
            break;
        }
        benchmark::DoNotOptimize(album->getTOCCan());
        state.PauseTiming();
        delete album;
        state.ResumeTiming();
    }
    state.counters["pictures"] = info.pictures;
    state.counters["categories"] = info.categories;
    state.counters["file_MB"] = static_cast<double>(info.fileBytes) / 1e6;
    state.counters["per_picture"] = benchmark::Counter(
        info.pictures, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_OpenAlbum)
    ->RangeMultiplier(10)
    ->Range(1000, 1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
