// Decoding thumbnails with libvips on worker threads.
#include "platform/print/thumbnails.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vips/vips.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/print/library_warnings.h"
#include "platform/print/picturefile.h"

// Not part of vips.h, and needing it first.
#include <vips/vector.h>

namespace {

void startVips() {
    static const bool started = [] {
        routeLibraryWarnings();
        if (VIPS_INIT("albumengine") != 0) return false;
        // Each worker decodes its own picture: vips' own threads would only
        // compete with them, and its operation cache would keep decoded
        // pictures alive after they printed.
        if (std::getenv("VIPS_CONCURRENCY") == nullptr) vips_concurrency_set(1);
        vips_cache_set_max(0);
        // The run-time compiled loops libvips builds with liborc are made
        // and freed on every worker at once, and liborc's code memory is
        // not safe for that (a worker freeing one corrupts another's list
        // of code chunks: a crash now and then on a busy machine). The
        // plain loops give the same pixels.
        vips_vector_set_enabled(FALSE);
        return true;
    }();
    (void)started;
}

// Owns a VipsImage reference.
struct Image {
    VipsImage* p = nullptr;
    Image() = default;
    explicit Image(VipsImage* image) : p(image) {}
    ~Image() {
        if (p != nullptr) g_object_unref(p);
    }
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    void reset(VipsImage* image) {
        if (p != nullptr) g_object_unref(p);
        p = image;
    }
};

// Brings a decoded picture to 8-bit sRGB with three bands, alpha flattened
// onto white. False when vips fails.
bool toRgb8(Image& image) {
    VipsImage* out = nullptr;
    if (vips_image_hasalpha(image.p)) {
        const int bands = image.p->Bands >= 3 ? 3 : 1;
        double white[3] = {255, 255, 255};
        if (image.p->Type == VIPS_INTERPRETATION_RGB16 ||
            image.p->Type == VIPS_INTERPRETATION_GREY16) {
            white[0] = white[1] = white[2] = 65535;
        }
        VipsArrayDouble* background = vips_array_double_new(white, bands);
        const int failed = vips_flatten(image.p, &out, "background", background, NULL);
        vips_area_unref(VIPS_AREA(background));
        if (failed != 0) return false;
        image.reset(out);
    }
    if (image.p->Type != VIPS_INTERPRETATION_sRGB) {
        if (vips_colourspace(image.p, &out, VIPS_INTERPRETATION_sRGB, NULL) == 0) {
            image.reset(out);
        } else {
            vips_error_clear();  // an unknown space: take the bands as they are
        }
    }
    if (image.p->BandFmt != VIPS_FORMAT_UCHAR) {
        if (vips_cast_uchar(image.p, &out, NULL) != 0) return false;
        image.reset(out);
    }
    if (image.p->Bands == 1) {
        VipsImage* copies[3] = {image.p, image.p, image.p};
        if (vips_bandjoin(copies, &out, 3, NULL) != 0) return false;
        image.reset(out);
    } else if (image.p->Bands > 3) {
        if (vips_extract_band(image.p, &out, 0, "n", 3, NULL) != 0) return false;
        image.reset(out);
    } else if (image.p->Bands == 2) {
        if (vips_extract_band(image.p, &out, 0, NULL) != 0) return false;
        VipsImage* copies[3] = {out, out, out};
        VipsImage* joined = nullptr;
        const int failed = vips_bandjoin(copies, &joined, 3, NULL);
        g_object_unref(out);
        if (failed != 0) return false;
        image.reset(joined);
    }
    return true;
}

// The loaders that shrink on load.
enum class Loader { Other, Jpeg, Webp };

Loader loaderKind(const char* loader) {
    if (loader == nullptr) return Loader::Other;
    if (std::strstr(loader, "Jpeg") != nullptr) return Loader::Jpeg;
    if (std::strstr(loader, "Webp") != nullptr) return Loader::Webp;
    return Loader::Other;
}

// An opened picture as libvips reads it, header only until pixels are
// asked for; when `scale` is more than 1, a JPEG at 1/`scale` (2, 4 or 8)
// and a WebP at 1/`scale` (any). Through the file's name in /proc libvips
// reads it as a file, with its own buffering; a source of the descriptor
// serves where there is no /proc.
VipsImage* openImage(const PictureFile& file, double scale, Loader& kind) {
    VipsImage* image = nullptr;
    if (const std::string name = file.name(); !name.empty()) {
        kind = loaderKind(vips_foreign_find_load(name.c_str()));
        int failed = 0;
        if (scale > 1 && kind == Loader::Jpeg) {
            failed = vips_jpegload(name.c_str(), &image, "shrink", int(scale), "access",
                                   VIPS_ACCESS_SEQUENTIAL, NULL);
        } else if (scale > 1 && kind == Loader::Webp) {
            failed = vips_webpload(name.c_str(), &image, "scale", 1 / scale, "access",
                                   VIPS_ACCESS_SEQUENTIAL, NULL);
        } else {
            image = vips_image_new_from_file(name.c_str(), "access", VIPS_ACCESS_SEQUENTIAL, NULL);
        }
        return failed != 0 ? nullptr : image;
    }
    VipsSource* source = file.source();
    if (source == nullptr) return nullptr;
    kind = loaderKind(vips_foreign_find_load_source(source));
    int failed = 0;
    if (scale > 1 && kind == Loader::Jpeg) {
        failed = vips_jpegload_source(source, &image, "shrink", int(scale), "access",
                                      VIPS_ACCESS_SEQUENTIAL, NULL);
    } else if (scale > 1 && kind == Loader::Webp) {
        failed = vips_webpload_source(source, &image, "scale", 1 / scale, "access",
                                      VIPS_ACCESS_SEQUENTIAL, NULL);
    } else {
        image = vips_image_new_from_source(source, "", "access", VIPS_ACCESS_SEQUENTIAL, NULL);
    }
    g_object_unref(source);
    return failed != 0 ? nullptr : image;
}

// How many times smaller the picture is made to fit width × height, as it
// is shown (a quarter turn swaps its sides); 1 when it fits as it is.
double shrinkToFit(VipsImage* header, int width, int height) {
    int across = header->Xsize, down = header->Ysize;
    int orientation = 1;
    if (vips_image_get_typeof(header, VIPS_META_ORIENTATION) != 0 &&
        vips_image_get_int(header, VIPS_META_ORIENTATION, &orientation) == 0 && orientation >= 5 &&
        orientation <= 8) {
        std::swap(across, down);
    }
    return std::max({1.0, double(across) / width, double(down) / height});
}

// Weighs a picture's header against the pixel limit and what its decoder
// would need against what one picture may take; `cost` gets the latter.
PictureCheck weigh(const PictureFile& file, VipsImage* header, long long maxPixels, long long limit,
                   double shrink, long long& cost) {
    if (header == nullptr) return PictureCheck::Undecodable;
    const long long pixels = (long long)header->Xsize * header->Ysize;
    if (maxPixels <= 0) maxPixels = kDefaultMaxPixels;
    if (pixels > maxPixels) return PictureCheck::TooLarge;
    const DecodeFrame frame{header->Xsize, header->Ysize, header->Bands,
                            int(vips_format_sizeof(header->BandFmt))};
    cost = weighDecoding([&file](char* into, std::size_t size,
                                 long long offset) { return file.readAt(into, size, offset); },
                         frame, shrink)
               .bytes;
    if (limit <= 0) limit = kDefaultDecodeLimit;
    return cost > limit ? PictureCheck::TooCostly : PictureCheck::Ok;
}

// The JPEG scale for a thumbnail: the smallest of 1/2, 1/4 or 1/8 that
// still covers the box, so that the resize after it has little left to do.
int jpegShrink(double shrink) {
    int scale = 1;
    while (scale < 8 && scale * 2 <= shrink) scale *= 2;
    return scale;
}

}  // namespace

// What one more decoding thread may add to the peak with the allocator's
// arenas shared (8 MiB with one arena per thread), measured on 12-megapixel
// JPEGs printed at the size of a 3 × 4 grid's cell.
constexpr long long kDecoderBytes = 4LL << 20;

int usableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1, int(std::thread::hardware_concurrency()));
}

PictureCheck checkPicture(const std::string& path, long long maxPixels, long long decodeLimit) {
    const WarningsAbout about(path);
    const PictureFile file(path);
    return checkPicture(file, maxPixels, decodeLimit);
}

PictureCheck checkPicture(const PictureFile& file, long long maxPixels, long long decodeLimit) {
    long long cost = 0;
    return weighPicture(file, 0, 0, maxPixels, decodeLimit, cost);
}

PictureCheck weighPicture(const PictureFile& file, int width, int height, long long maxPixels,
                          long long decodeLimit, long long& cost) {
    startVips();
    cost = 0;
    if (file.why() != PictureCheck::Ok) return file.why();
    if (const PictureCheck whole = file.wholeness(); whole != PictureCheck::Ok) return whole;
    Loader kind = Loader::Other;
    Image header(openImage(file, 1, kind));
    vips_error_clear();
    const double shrink =
        header.p != nullptr && width > 0 && height > 0 ? shrinkToFit(header.p, width, height) : 1;
    return weigh(file, header.p, maxPixels, decodeLimit, shrink, cost);
}

cairo_surface_t* makeThumbnail(const std::string& path, int width, int height, int jpegQuality,
                               long long maxPixels, PictureCheck* why, DecodeBudget* budget) {
    PictureCheck ignored;
    PictureCheck& check = why != nullptr ? *why : ignored;
    check = PictureCheck::Undecodable;
    if (width < 1 || height < 1) return nullptr;
    startVips();
    const WarningsAbout about(path);
    const PictureFile file(path);
    check = file.wholeness();
    if (check != PictureCheck::Ok) return nullptr;
    // The header first: its size decides before a pixel is decoded.
    Loader kind = Loader::Other;
    Image image(openImage(file, 1, kind));
    const double shrink = image.p != nullptr ? shrinkToFit(image.p, width, height) : 1;
    long long cost = 0;
    check = weigh(file, image.p, maxPixels, budget != nullptr ? budget->limit() : 0, shrink, cost);
    if (check != PictureCheck::Ok) {
        vips_error_clear();
        return nullptr;
    }
    check = PictureCheck::Undecodable;
    // Decoding starts once its cost fits beside the others under way.
    const DecodeBudget::Share share(budget, cost);
    // Shrunk on load where the loader can: a JPEG to the scale that still
    // covers the box, a WebP to the box.
    const double scale = kind == Loader::Jpeg ? jpegShrink(shrink) : shrink;
    if (kind != Loader::Other && scale > 1) {
        image.reset(openImage(file, scale, kind));
        if (image.p == nullptr) {
            vips_error_clear();
            return nullptr;
        }
    }
    VipsImage* out = nullptr;
    if (vips_thumbnail_image(image.p, &out, width, "height", height, "size", VIPS_SIZE_DOWN,
                             NULL) != 0) {
        vips_error_clear();
        return nullptr;
    }
    image.reset(out);
    if (!toRgb8(image)) {
        vips_error_clear();
        return nullptr;
    }
    // Decode once into memory; pixels and JPEG are both made from that.
    VipsImage* memory = vips_image_copy_memory(image.p);
    if (memory == nullptr) {
        vips_error_clear();
        return nullptr;
    }
    image.reset(memory);

    const int w = image.p->Xsize, h = image.p->Ysize;
    void* jpeg = nullptr;
    std::size_t jpegBytes = 0;
    if (vips_jpegsave_buffer(image.p, &jpeg, &jpegBytes, "Q", std::clamp(jpegQuality, 1, 100),
                             "strip", TRUE, "optimize_coding", TRUE, NULL) != 0) {
        vips_error_clear();
        return nullptr;
    }

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        g_free(jpeg);
        return nullptr;
    }
    cairo_surface_flush(surface);
    unsigned char* pixels = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const auto* rgb = static_cast<const unsigned char*>(VIPS_IMAGE_ADDR(image.p, 0, 0));
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(pixels + std::size_t(y) * stride);
        const unsigned char* in = rgb + std::size_t(y) * std::size_t(w) * 3;
        for (int x = 0; x < w; ++x, in += 3) {
            row[x] = 0xFF000000u | (std::uint32_t(in[0]) << 16) | (std::uint32_t(in[1]) << 8) |
                     std::uint32_t(in[2]);
        }
    }
    cairo_surface_mark_dirty(surface);
    if (cairo_surface_set_mime_data(surface, CAIRO_MIME_TYPE_JPEG,
                                    static_cast<const unsigned char*>(jpeg), jpegBytes, g_free,
                                    jpeg) != CAIRO_STATUS_SUCCESS) {
        g_free(jpeg);  // the pixels alone still print
    }
    check = PictureCheck::Ok;
    return surface;
}

ThumbnailLoader::ThumbnailLoader(const Options& options)
    : budget_(options.memoryBudget > 0 ? options.memoryBudget : kDefaultDecodeBudget),
      decoding_(options.decodeBudget > 0 ? options.decodeBudget : kDefaultDecodeBudget,
                options.decodeLimit) {
    startVips();
    int threads = options.threads;
    if (threads <= 0) {
        // Each decoder keeps its own working memory, buffers and allocator
        // arena besides the thumbnails it makes: the budget bounds how many
        // decode at once, as the processors do.
        const long long byBudget = std::max(1LL, budget_ / kDecoderBytes);
        threads = int(std::min<long long>({usableProcessors(), 16, byBudget}));
    }
    limit_ = options.inMemory > 0 ? options.inMemory : 2 * threads + 4;
    quality_ = options.jpegQuality;
    maxPixels_ = options.maxPixels > 0 ? options.maxPixels : kDefaultMaxPixels;
    workers_.reserve(std::size_t(threads));
    for (int i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
}

ThumbnailLoader::~ThumbnailLoader() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    for (std::thread& worker : workers_) worker.join();
    for (auto& [path, entry] : entries_) {
        if (entry.surface != nullptr) cairo_surface_destroy(entry.surface);
    }
}

long long ThumbnailLoader::estimate(int width, int height) {
    // A thumbnail never exceeds its box: the cairo surface (4 bytes a
    // pixel), the decoded copy it is made from (3) and its JPEG, plus the
    // decoder's rows of a JPEG shrunk on load.
    return 8LL * width * height + (1LL << 20);
}

void ThumbnailLoader::request(const std::string& path, int width, int height) {
    if (path.empty() || width < 1 || height < 1) return;
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || entries_.count(path) != 0) return;
        Entry& entry = entries_[path];
        entry.width = width;
        entry.height = height;
        queue_.push_back(path);
    }
    wake_.notify_one();
}

cairo_surface_t* ThumbnailLoader::take(const std::string& path, int width, int height,
                                       PictureCheck* why) {
    std::unique_lock lock(mutex_);
    auto it = entries_.find(path);
    if (it != entries_.end() && it->second.state != State::Queued) {
        done_.wait(lock, [&] { return it->second.state == State::Ready; });
        cairo_surface_t* surface = it->second.surface;
        if (why != nullptr) *why = it->second.why;
        bytes_ -= it->second.bytes;
        entries_.erase(it);
        --held_;
        lock.unlock();
        wake_.notify_all();  // room for the next ones
        return surface;
    }
    // Not started yet (or never asked for): decoding here is quicker than
    // waiting for a worker to reach it. A worker meeting its queued path
    // later finds no entry and skips it.
    if (it != entries_.end()) entries_.erase(it);
    lock.unlock();
    return makeThumbnail(path, width, height, quality_, maxPixels_, why, &decoding_);
}

bool ThumbnailLoader::ready(const std::string& path) const {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(path);
    return it != entries_.end() && it->second.state == State::Ready;
}

int ThumbnailLoader::held() const {
    std::lock_guard lock(mutex_);
    return held_;
}

int ThumbnailLoader::peakHeld() const {
    std::lock_guard lock(mutex_);
    return peakHeld_;
}

long long ThumbnailLoader::peakBytes() const {
    std::lock_guard lock(mutex_);
    return peakBytes_;
}

int ThumbnailLoader::decodedAhead() const {
    std::lock_guard lock(mutex_);
    return decodedAhead_;
}

void ThumbnailLoader::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // Room for the next one: within the count, and within the budget
        // unless nothing is held at all.
        wake_.wait(lock, [&] {
            if (stopping_) return true;
            if (queue_.empty() || held_ >= limit_) return false;
            const auto next = entries_.find(queue_.front());
            if (next == entries_.end() || next->second.state != State::Queued) return true;
            return held_ == 0 ||
                   bytes_ + estimate(next->second.width, next->second.height) <= budget_;
        });
        if (stopping_) return;
        const std::string path = std::move(queue_.front());
        queue_.pop_front();
        auto it = entries_.find(path);
        if (it == entries_.end() || it->second.state != State::Queued) {
            wake_.notify_one();  // the next in the queue may fit now
            continue;
        }
        it->second.state = State::Decoding;
        const int width = it->second.width, height = it->second.height;
        it->second.bytes = estimate(width, height);
        bytes_ += it->second.bytes;
        peakBytes_ = std::max(peakBytes_, bytes_);
        peakHeld_ = std::max(peakHeld_, ++held_);
        lock.unlock();
        PictureCheck why = PictureCheck::Ok;
        cairo_surface_t* surface =
            makeThumbnail(path, width, height, quality_, maxPixels_, &why, &decoding_);
        lock.lock();
        // The entry stays while it decodes: take waits for it, and only
        // take or the destructor removes a Decoding or Ready entry.
        it = entries_.find(path);
        it->second.surface = surface;
        it->second.why = why;
        it->second.state = State::Ready;
        ++decodedAhead_;
        done_.notify_all();
    }
}
