#include "cli/serve/thumbnail_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vips/vips.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include "platform/print/library_warnings.h"
#include "platform/print/picturefile.h"
#include "platform/print/thumbnails.h"

// After vips.h, which it needs.
#include <vips/vector.h>

namespace fs = std::filesystem;

namespace serve {

namespace {

int pixels(ThumbnailCache::Size size) {
    return size == ThumbnailCache::Size::Normal ? 128 : 256;
}

const char* folder(ThumbnailCache::Size size) {
    return size == ThumbnailCache::Size::Normal ? "normal" : "large";
}

// Whole seconds, the form in which Thumb::MTime is written by make and compared by fresh.
std::int64_t modifiedTime(const PictureFile& file) {
    return static_cast<std::int64_t>(file.status().st_mtim.tv_sec);
}

struct Unref {
    void operator()(VipsImage* image) const {
        if (image != nullptr) g_object_unref(image);
    }
};
using ImagePtr = std::unique_ptr<VipsImage, Unref>;

// A cache file worth reading: a regular file, opened without blocking, of
// no more than the bytes a thumbnail may take.
bool usableCacheFile(const PictureFile& file) {
    return file.why() == PictureCheck::Ok &&
           file.status().st_size <= ThumbnailCache::kMostFileBytes;
}

}  // namespace

ThumbnailCache::ThumbnailCache(std::string root, int threads, long long maxPixels,
                               long long decodeBudget)
    : root_(std::move(root)),
      maxPixels_(maxPixels > 0 ? maxPixels : kDefaultMaxPixels),
      decoding_(decodeBudget > 0 ? decodeBudget : kDefaultDecodeBudget) {
    routeLibraryWarnings();
    VIPS_INIT("album-serve");
    // Each thumbnail is made once and then read from disk: vips' cache of
    // operations would only keep decoded pictures alive.
    vips_cache_set_max(0);
    // Each worker makes its own thumbnail, as printing's do: vips' own
    // threads per picture would only compete with them.
    if (std::getenv("VIPS_CONCURRENCY") == nullptr) vips_concurrency_set(1);
    // As printing does: liborc's compiled loops are not safe to make and
    // free on several workers at once.
    vips_vector_set_enabled(FALSE);
    if (threads <= 0) threads = int(std::thread::hardware_concurrency());
    if (threads <= 0) threads = 2;
    if (threads > 16) threads = 16;
    for (int i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
}

// The workers empty the queue before they leave, so a request already queued still gets its
// answer. Joining here keeps the mutex and the queue alive until the last worker is done with
// them.
ThumbnailCache::~ThumbnailCache() {
    {
        // Set under the lock, so a worker that has just found nothing to do cannot miss the
        // wake-up that follows.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : workers_) t.join();
}

std::string ThumbnailCache::defaultRoot() {
    // A relative value is passed over, as the cache would then move with the working directory.
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && cache[0] == '/')
        return std::string(cache) + "/thumbnails";
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "/tmp") + "/.cache/thumbnails";
}

std::string ThumbnailCache::fileUri(const std::string& path) {
    // GLib's form of the URI, the one the desktop's file managers hash.
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    // GLib gives no URI for a path that is not absolute; the caller sees an empty string.
    if (uri == nullptr) return {};
    std::string out = uri;
    g_free(uri);
    return out;
}

std::string ThumbnailCache::cacheFile(const std::string& path, Size size) const {
    const std::string uri = fileUri(path);
    // The checksum is 32 hexadecimal digits, a length that the tags built in get and make depend
    // on.
    gchar* md5 = g_compute_checksum_for_string(G_CHECKSUM_MD5, uri.c_str(), -1);
    std::string file = root_ + "/" + folder(size) + "/" + md5 + ".png";
    g_free(md5);
    return file;
}

int ThumbnailCache::made() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return made_;
}

// True only when the cached PNG names this very picture and this modification time; a PNG lacking
// either key counts as stale and is made again.
bool ThumbnailCache::fresh(const std::string& file, const std::string& uri,
                           std::int64_t mtime) const {
    const PictureFile cached(file);
    if (!usableCacheFile(cached)) return false;
    // Only the header is read, through the descriptor checked.
    ImagePtr image;
    if (const std::string name = cached.name(); !name.empty()) {
        image.reset(vips_image_new_from_file(name.c_str(), "access", VIPS_ACCESS_SEQUENTIAL, NULL));
    } else if (VipsSource* source = cached.source(); source != nullptr) {
        image.reset(vips_image_new_from_source(source, "", "access", VIPS_ACCESS_SEQUENTIAL, NULL));
        // The image holds its own reference to the source, so ours can go at once.
        g_object_unref(source);
    }
    if (!image) {
        // vips gathers its messages in one buffer, which would grow with each unreadable file if
        // it were not emptied.
        vips_error_clear();
        return false;
    }
    const char* storedUri = nullptr;
    const char* storedTime = nullptr;
    bool ok = false;
    char** fields = vips_image_get_fields(image.get());
    for (char** f = fields; f != nullptr && *f != nullptr; ++f) {
        const char* name = *f;
        if (std::strncmp(name, "png-comment-", 12) != 0) continue;
        // The number before the key depends on the program that wrote the PNG, so it is skipped:
        // "png-comment-0-Thumb::URI" leaves "0-Thumb::URI" after 12 characters, and "Thumb::URI"
        // after the dash.
        const char* key = std::strchr(name + 12, '-');
        if (key == nullptr) continue;
        ++key;
        if (std::strcmp(key, "Thumb::URI") == 0)
            vips_image_get_string(image.get(), name, &storedUri);
        if (std::strcmp(key, "Thumb::MTime") == 0)
            vips_image_get_string(image.get(), name, &storedTime);
    }
    // Both texts belong to the image, so they are compared before it is released.
    if (storedUri != nullptr && storedTime != nullptr)
        ok = uri == storedUri && std::to_string(mtime) == storedTime;
    g_strfreev(fields);
    return ok;
}

ThumbnailCache::Thumbnail ThumbnailCache::get(const std::string& path, Size size) {
    std::int64_t mtime = 0;
    {
        const PictureFile picture(path);
        if (picture.why() != PictureCheck::Ok) return {false, {}, {}, picture.why()};
        mtime = modifiedTime(picture);
    }
    const std::string file = cacheFile(path, size);
    const std::string tag = file.substr(file.rfind('/') + 1, 32) + "-" + std::to_string(mtime);
    if (fresh(file, fileUri(path), mtime)) return {true, file, tag, PictureCheck::Ok};

    std::shared_future<Thumbnail> future;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = pending_.find(file);
        if (it != pending_.end()) {
            future = it->second;
        } else {
            auto task = std::make_shared<std::packaged_task<Thumbnail()>>(
                [this, path, size] { return make(path, size); });
            future = task->get_future().share();
            pending_[file] = future;
            jobs_.push_back([this, task, file] {
                (*task)();
                std::lock_guard<std::mutex> done(mutex_);
                pending_.erase(file);
            });
            wake_.notify_one();
        }
    }
    return future.get();
}

void ThumbnailCache::work() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // Awake with an empty queue means stopping; jobs still queued are run first.
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

std::string ThumbnailCache::refusal(PictureCheck why) {
    if (why == PictureCheck::TooCostly)
        return "the picture cannot be shown: decoding it would take more than the " +
               std::to_string(kDefaultDecodeLimit >> 20) + " MiB one picture may take";
    return "the picture cannot be shown";
}

bool ThumbnailCache::read(const Thumbnail& thumbnail, std::string& bytes) const {
    if (!thumbnail.ok) return false;
    // Checked again, as another program may have replaced or removed the file since get answered.
    const PictureFile cached(thumbnail.file);
    return usableCacheFile(cached) && cached.read(bytes, kMostFileBytes) == PictureCheck::Ok;
}

ThumbnailCache::Thumbnail ThumbnailCache::make(const std::string& path, Size size) {
    // Opened as printing opens a picture: never blocking, a regular file
    // only, and its header weighed before a pixel is decoded.
    const WarningsAbout about(path);
    const PictureFile picture(path);
    const int edge = pixels(size);
    long long cost = 0;
    if (const PictureCheck why =
            weighPicture(picture, edge, edge, maxPixels_, decoding_.limit(), cost);
        why != PictureCheck::Ok)
        return {false, {}, {}, why};
    const std::int64_t mtime = modifiedTime(picture);
    const std::string file = cacheFile(path, size);
    const std::string uri = fileUri(path);
    const std::string tag = file.substr(file.rfind('/') + 1, 32) + "-" + std::to_string(mtime);
    // Decoding starts once its cost fits beside the others under way.
    std::optional<DecodeBudget::Share> share(std::in_place, &decoding_, cost);

    VipsImage* out = nullptr;
    // Shrink-on-load: a large JPEG is never decoded at full size. The
    // picture is read through the descriptor checked, never by its name.
    int failed = -1;
    if (const std::string name = picture.name(); !name.empty()) {
        failed =
            vips_thumbnail(name.c_str(), &out, edge, "height", edge, "size", VIPS_SIZE_DOWN, NULL);
    } else if (VipsSource* source = picture.source(); source != nullptr) {
        failed =
            vips_thumbnail_source(source, &out, edge, "height", edge, "size", VIPS_SIZE_DOWN, NULL);
        g_object_unref(source);
    }
    if (failed != 0) {
        vips_error_clear();
        return {};
    }
    ImagePtr thumb(out);
    // Made whole here: what is left, the PNG written from it, is small.
    if (VipsImage* memory = vips_image_copy_memory(thumb.get()); memory != nullptr) {
        thumb.reset(memory);
    } else {
        vips_error_clear();
        return {};
    }
    share.reset();
    if (thumb->BandFmt != VIPS_FORMAT_UCHAR) {
        if (vips_cast_uchar(thumb.get(), &out, NULL) != 0) {
            vips_error_clear();
            return {};
        }
        thumb.reset(out);
    }
    // The comments go into the PNG as text chunks; a copy, as the image
    // may be shared.
    if (vips_copy(thumb.get(), &out, NULL) != 0) {
        vips_error_clear();
        return {};
    }
    thumb.reset(out);
    vips_image_set_string(thumb.get(), "png-comment-0-Thumb::URI", uri.c_str());
    vips_image_set_string(thumb.get(), "png-comment-1-Thumb::MTime", std::to_string(mtime).c_str());
    vips_image_set_string(thumb.get(), "png-comment-2-Software", "album serve");

    // Private folders and files, written whole and then put in place, so a
    // reader never sees half a thumbnail.
    std::error_code error;
    const fs::path dir = fs::path(file).parent_path();
    fs::create_directories(dir, error);
    ::chmod(root_.c_str(), 0700);
    ::chmod(dir.c_str(), 0700);
    std::string temporary = dir.string() + "/.album-serve-XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return {};
    ::close(fd);
    if (vips_pngsave(thumb.get(), temporary.c_str(), NULL) != 0) {
        vips_error_clear();
        ::unlink(temporary.c_str());
        return {};
    }
    ::chmod(temporary.c_str(), 0600);
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return {};
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++made_;
    }
    return {true, file, tag, PictureCheck::Ok};
}

}  // namespace serve
