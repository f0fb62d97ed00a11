// Reading what picture files say about themselves (exiv2) for 10^4 and
// 10^5 pictures, as `album add` reads them (readPictureInfos with its
// defaults: worker processes) and on threads only, beside `cat` reading
// the same files
// (each smaller than 64 KiB, so cat reads what a reader of their first
// 64 KiB reads), and beside the same pictures with no metadata at all.
// Sizes from $BENCH_METADATA_SIZES (default "10000 100000"). Beside them,
// one PNG whose XMP packet declares a given number of namespaces, each on
// a description of its own (the parser's time grows with their square):
// 1,000, the most that is parsed, and 50,000, refused unparsed.
#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <algorithm>
#include <cstdlib>
#include <exiv2/exiv2.hpp>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "platform/metadata/info_reader.h"
#include "platform/metadata/info_reader_processes.h"
#include "platform/metadata/picture_info.h"

namespace fs = std::filesystem;

namespace {

// An empty ALBUM_BENCH_DATA counts as unset, and the album-bench folder under the system's
// temporary directory is used. Nothing is created here: whoever writes below this path makes the
// folders first.
std::string dataDir() {
    const char* dir = std::getenv("ALBUM_BENCH_DATA");
    return dir != nullptr && *dir != '\0' ? dir
                                          : (fs::temp_directory_path() / "album-bench").string();
}

// A small camera JPEG: a few KiB of pixels with EXIF, XMP and IPTC.
std::string pictureBytes(bool tagged) {
    if (VIPS_INIT("bench_metadata") != 0) return {};
    VipsImage* image = nullptr;
    if (vips_black(&image, 96, 64, "bands", 3, nullptr) != 0) return {};
    void* buffer = nullptr;
    std::size_t length = 0;
    // libvips allocates the buffer, so it must go back through g_free once its bytes are copied.
    // The image is released before rc is looked at, so that both outcomes free it.
    const int rc = vips_jpegsave_buffer(image, &buffer, &length, nullptr);
    g_object_unref(image);
    if (rc != 0) return {};
    std::string bytes(static_cast<const char*>(buffer), length);
    g_free(buffer);
    if (!tagged) return bytes;
    fs::create_directories(dataDir());
    const std::string path = dataDir() + "/metadata-template.jpg";
    // The unnamed stream closes at the end of this statement, so the bytes are on disk before
    // exiv2 opens the path. With a named stream they could still sit in its buffer.
    std::ofstream(path, std::ios::binary) << bytes;
    auto picture = Exiv2::ImageFactory::open(path);
    picture->readMetadata();
    picture->exifData()["Exif.Photo.DateTimeOriginal"] = "2019:07:14 10:30:05";
    picture->exifData()["Exif.Image.Orientation"] = uint16_t(1);
    picture->xmpData()["Xmp.dc.title"] = "Harbour at dawn";
    picture->xmpData()["Xmp.dc.description"] = "Boats coming in";
    Exiv2::Value::AutoPtr words = Exiv2::Value::create(Exiv2::xmpBag);
    // Each read() on an XMP bag appends one entry, so the two calls make two keywords and not one
    // replaced by the other.
    words->read("sea");
    words->read("boats");
    picture->xmpData().add(Exiv2::XmpKey("Xmp.dc.subject"), words.get());
    Exiv2::Value::AutoPtr keyword = Exiv2::Value::create(Exiv2::string);
    keyword->read("harbour");
    picture->iptcData().add(Exiv2::IptcKey("Iptc.Application2.Keywords"), keyword.get());
    picture->writeMetadata();
    // The tags exist only in the file that writeMetadata rewrote, so the result is read back from
    // there; `bytes` still holds the untagged picture.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// One set of files on disk. listFile is the path of the list, not its contents, and the list has
// the same order as `paths`.
struct PictureSet {
    std::vector<std::string> paths;
    std::string listFile;  // the paths, NUL-separated, for xargs
};

// Makes the set on the first request for a count and kind, and returns the kept one afterwards,
// since the framework may call a benchmark function several times while it settles on an iteration
// count. The returned reference stays valid because a std::map doesn't move its elements when
// others are added.
const PictureSet& pictures(int count, bool tagged) {
    static std::map<std::pair<int, bool>, PictureSet> made;
    PictureSet& set = made[{count, tagged}];
    if (!set.paths.empty()) return set;
    const std::string bytes = pictureBytes(tagged);
    const fs::path folder =
        fs::path(dataDir()) /
        ("metadata-" + std::string(tagged ? "tagged-" : "plain-") + std::to_string(count));
    fs::create_directories(folder);
    set.listFile = folder.string() + ".list";
    std::ofstream list(set.listFile, std::ios::binary);
    for (int i = 0; i < count; ++i) {
        // A thousand pictures a folder, as cameras write them.
        const fs::path sub = folder / std::to_string(i / 1000);
        // Works because i only rises: the first picture of each thousand makes the folder for the
        // rest. Picture 2500 becomes 2/IMG_2500.JPG, in the folder made at i = 2000.
        if (i % 1000 == 0) fs::create_directories(sub);
        const std::string path = (sub / ("IMG_" + std::to_string(i) + ".JPG")).string();
        std::ofstream(path, std::ios::binary) << bytes;
        set.paths.push_back(path);
        list << path << '\0';
    }
    // `list` is flushed and closed as the function returns, so xargs finds it complete.
    return set;
}

// Argument 0 is the number of pictures, argument 1 whether they carry metadata. The files are made
// before the loop, so their writing isn't timed.
void readMetadata(benchmark::State& state, TPictureReaders readers) {
    const PictureSet& set = pictures(int(state.range(0)), state.range(1) != 0);
    std::size_t dated = 0;
    for (auto _ : state) {
        const std::vector<TPictureInfo> infos = readPictureInfos(set.paths, 0, nullptr, readers);
        dated = 0;
        // Counts only dates that came from EXIF; a date from another source adds 0. The count
        // restarts with each pass, so the test after the loop judges the last one.
        for (const TPictureInfo& info : infos) dated += info.takenSource == TTakenSource::Exif;
        benchmark::DoNotOptimize(dated);
    }
    // Every tagged picture carries DateTimeOriginal, so a smaller count means the time was taken
    // over failed reads. The plain ones have no such date and aren't tested.
    if (state.range(1) != 0 && dated != set.paths.size())
        state.SkipWithError("a date was not read");
    state.counters["threads"] = 2 * pictureReaderThreads();
    if (readers == TPictureReaders::ProcessesOrThreads) {
        state.counters["processes"] =
            std::min(pictureReaderThreads(), picture_workers::kMostProcesses);
    }
    setPerPicture(state, double(set.paths.size()));
}

// What `album add` does.
void BM_ReadMetadata(benchmark::State& state) {
    readMetadata(state, TPictureReaders::ProcessesOrThreads);
}

void BM_ReadMetadataThreads(benchmark::State& state) {
    readMetadata(state, TPictureReaders::ThreadsOnly);
}

// Uses the tagged set. xargs splits the paths over as many cat commands as the limit on argument
// length requires, and the starts of those processes are part of the time.
void BM_CatPictures(benchmark::State& state) {
    const PictureSet& set = pictures(int(state.range(0)), true);
    for (auto _ : state) {
        if (runQuiet({"xargs", "-0", "-a", set.listFile, "cat"}) != 0) {
            state.SkipWithError("cat failed");
            break;
        }
    }
    setPerPicture(state, double(set.paths.size()));
}

// The four bytes, highest first, as PNG stores its numbers: 1 becomes 00 00 00 01. The braces
// build a string of exactly four characters, zeros included.
std::string bigEndian(std::uint32_t value) {
    return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

// A chunk is length, type, data and CRC. The length counts the data alone, while the CRC covers
// type and data, so an empty IEND has length 0 but still a CRC over its four letters.
std::string pngChunk(const std::string& type, const std::string& data) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : type + data) {
        crc ^= byte;
        // CRC-32 bit by bit, without a table: 0 - (crc & 1) is all ones when the low bit is set
        // and zero otherwise, so the polynomial is applied only in the first case.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return bigEndian(std::uint32_t(data.size())) + type + data + bigEndian(~crc);
}

// A 1 × 1 PNG whose XMP declares `namespaces` namespaces.
std::string hostilePng(int namespaces) {
    std::string packet =
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">";
    // Starts at 2 because x and rdf are already declared: for 1,000 namespaces the loop adds 998,
    // n2 to n999. Each description also uses its prefix, as in <n2:p>v</n2:p>.
    for (int i = 2; i < namespaces; ++i) {
        const std::string n = std::to_string(i);
        packet += "<rdf:Description rdf:about=\"\" xmlns:n" + n + "=\"u" + n + "\"><n" + n +
                  ":p>v</n" + n + ":p></rdf:Description>";
    }
    packet += "</rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
    // One grey pixel: the filter byte and the pixel, stored.
    const std::string idat("\x78\x01\x01\x02\x00\xFD\xFF\x00\x80\x00\x82\x00\x81", 13);
    // The literals with zero bytes need their lengths spelled out, or the string would end at the
    // first zero. In iTXt the 17 letters of the keyword are followed by five zeros, hence 22: its
    // terminator, the compression flag and method, and the ends of two empty texts.
    return std::string("\x89PNG\r\n\x1A\n", 8) +
           pngChunk("IHDR", bigEndian(1) + bigEndian(1) + std::string("\x08\0\0\0\0", 5)) +
           pngChunk("iTXt", std::string("XML:com.adobe.xmp\0\0\0\0\0", 22) + packet) +
           pngChunk("IDAT", idat) + pngChunk("IEND", "");
}

void BM_ReadHostileXmp(benchmark::State& state) {
    fs::create_directories(dataDir());
    const std::string path = dataDir() + "/xmp-" + std::to_string(state.range(0)) + ".png";
    std::ofstream(path, std::ios::binary) << hostilePng(int(state.range(0)));
    bool damaged = false;
    for (auto _ : state) {
        // A new info for each pass, so that `damaged` can't be left over from the one before.
        TPictureInfo info;
        readPictureInfo(path.c_str(), info);
        damaged = info.damaged;
    }
    // Reported, not enforced: the run doesn't fail if the counter differs from what the size
    // should give.
    state.counters["refused"] = damaged ? 1 : 0;
}
BENCHMARK(BM_ReadHostileXmp)
    ->Arg(1000)
    ->Arg(50000)
    ->ArgName("namespaces")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Reading stops at the first word that isn't a number, so "1000 x 5000" gives 1000 alone. A
// variable set to nothing gives no sizes, and registerAll then registers nothing.
std::vector<int> sizes() {
    const char* text = std::getenv("BENCH_METADATA_SIZES");
    std::istringstream in(text != nullptr ? text : "10000 100000");
    std::vector<int> out;
    for (int n; in >> n;) out.push_back(n);
    return out;
}

// Registered by code because the sizes are known only at run time. Each size gets five benchmarks,
// two readers on tagged and plain pictures and then cat, so the two default sizes give ten.
void registerAll() {
    for (int count : sizes()) {
        using Function = void (*)(benchmark::State&);
        for (const auto& [name, function] :
             {std::pair<const char*, Function>{"BM_ReadMetadata", BM_ReadMetadata},
              std::pair<const char*, Function>{"BM_ReadMetadataThreads", BM_ReadMetadataThreads}}) {
            for (int tagged : {1, 0}) {
                benchmark::RegisterBenchmark(name, function)
                    ->Args({count, tagged})
                    ->ArgNames({"pictures", "tagged"})
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
            }
        }
        benchmark::RegisterBenchmark("BM_CatPictures", BM_CatPictures)
            ->Arg(count)
            ->ArgName("pictures")
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
}

// The initializer runs registerAll before main, and so before the framework looks for benchmarks
// to run. The comma only gives the constant a value.
[[maybe_unused]] const int registered = (registerAll(), 0);

}  // namespace
