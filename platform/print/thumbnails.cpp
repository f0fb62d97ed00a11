// Decoding thumbnails with libvips on worker threads.
#include "platform/print/thumbnails.h"

#include <vips/vips.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void startVips() {
    static const bool started = [] {
        if (VIPS_INIT("albumengine") != 0) return false;
        // Each worker decodes its own picture: vips' own threads would only
        // compete with them, and its operation cache would keep decoded
        // pictures alive after they printed.
        if (std::getenv("VIPS_CONCURRENCY") == nullptr) vips_concurrency_set(1);
        vips_cache_set_max(0);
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

// Opens the picture for a thumbnail fitting width × height. A JPEG is
// decoded at the smallest of 1/2, 1/4 or 1/8 scale that still covers the
// box: the resize after it has little left to do.
bool loadShrunk(const std::string& path, int width, int height, Image& image) {
    image.reset(vips_image_new_from_file(path.c_str(), "access", VIPS_ACCESS_SEQUENTIAL, NULL));
    if (image.p == nullptr) return false;
    const char* loader = vips_foreign_find_load(path.c_str());
    if (loader == nullptr || std::strstr(loader, "Jpeg") == nullptr) return true;
    int across = image.p->Xsize, down = image.p->Ysize;
    int orientation = 1;
    if (vips_image_get_typeof(image.p, VIPS_META_ORIENTATION) != 0 &&
        vips_image_get_int(image.p, VIPS_META_ORIENTATION, &orientation) == 0 && orientation >= 5 &&
        orientation <= 8) {
        std::swap(across, down);  // shown turned a quarter
    }
    // The scale that fits the box; a picture smaller than the box keeps its size.
    const double factor = std::max(double(across) / width, double(down) / height);
    int shrink = 1;
    while (shrink < 8 && shrink * 2 <= factor) shrink *= 2;
    if (shrink == 1) return true;
    VipsImage* shrunk = nullptr;
    if (vips_jpegload(path.c_str(), &shrunk, "shrink", shrink, "access", VIPS_ACCESS_SEQUENTIAL,
                      NULL) != 0) {
        return false;
    }
    image.reset(shrunk);
    return true;
}

}  // namespace

bool pictureOpens(const std::string& path) {
    if (path.empty()) return false;
    startVips();
    VipsImage* header =
        vips_image_new_from_file(path.c_str(), "access", VIPS_ACCESS_SEQUENTIAL, NULL);
    if (header == nullptr) {
        vips_error_clear();
        return false;
    }
    g_object_unref(header);
    return true;
}

cairo_surface_t* makeThumbnail(const std::string& path, int width, int height, int jpegQuality) {
    if (path.empty() || width < 1 || height < 1) return nullptr;
    startVips();
    Image image;
    VipsImage* out = nullptr;
    if (!loadShrunk(path, width, height, image) ||
        vips_thumbnail_image(image.p, &out, width, "height", height, "size", VIPS_SIZE_DOWN,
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
    return surface;
}

ThumbnailLoader::ThumbnailLoader(const Options& options) {
    startVips();
    int threads = options.threads;
    if (threads <= 0) threads = std::clamp(int(std::thread::hardware_concurrency()), 1, 16);
    limit_ = options.inMemory > 0 ? options.inMemory : 2 * threads + 4;
    quality_ = options.jpegQuality;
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

cairo_surface_t* ThumbnailLoader::take(const std::string& path, int width, int height) {
    std::unique_lock lock(mutex_);
    auto it = entries_.find(path);
    if (it != entries_.end() && it->second.state != State::Queued) {
        done_.wait(lock, [&] { return it->second.state == State::Ready; });
        cairo_surface_t* surface = it->second.surface;
        entries_.erase(it);
        --held_;
        lock.unlock();
        wake_.notify_one();  // room for the next one
        return surface;
    }
    // Not started yet (or never asked for): decoding here is quicker than
    // waiting for a worker to reach it. A worker meeting its queued path
    // later finds no entry and skips it.
    if (it != entries_.end()) entries_.erase(it);
    lock.unlock();
    return makeThumbnail(path, width, height, quality_);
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

int ThumbnailLoader::decodedAhead() const {
    std::lock_guard lock(mutex_);
    return decodedAhead_;
}

void ThumbnailLoader::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || (!queue_.empty() && held_ < limit_); });
        if (stopping_) return;
        const std::string path = std::move(queue_.front());
        queue_.pop_front();
        auto it = entries_.find(path);
        if (it == entries_.end() || it->second.state != State::Queued) continue;
        it->second.state = State::Decoding;
        const int width = it->second.width, height = it->second.height;
        peakHeld_ = std::max(peakHeld_, ++held_);
        lock.unlock();
        cairo_surface_t* surface = makeThumbnail(path, width, height, quality_);
        lock.lock();
        // The entry stays while it decodes: take waits for it, and only
        // take or the destructor removes a Decoding or Ready entry.
        it = entries_.find(path);
        it->second.surface = surface;
        it->second.state = State::Ready;
        ++decodedAhead_;
        done_.notify_all();
    }
}
