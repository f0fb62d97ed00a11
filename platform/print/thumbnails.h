// Thumbnails for printing: pictures decoded at the size they print at, on
// a few worker threads, ahead of the page that needs them.
//
// Decoding goes through libvips with shrink-on-load (a JPEG is decoded at a
// reduced scale, never at its full 12 megapixels). Each thumbnail is a
// cairo image surface that also carries its JPEG encoding as MIME data, so
// a PDF surface embeds the small JPEG instead of raw pixels.
//
//   ThumbnailLoader loader({});
//   loader.request("/p/a.jpg", 700, 500);      // starts decoding in the background
//   cairo_surface_t* s = loader.take("/p/a.jpg", 700, 500);  // waits for it
//   ...; cairo_surface_destroy(s);
//
// At most `inMemory` thumbnails are decoded or held at once, and their
// estimated memory stays within `memoryBudget`; requests past that wait in
// a queue of paths. The loader is used from one thread (the printing one);
// only its workers run beside it.
//
// A picture file is opened without blocking and must be a regular file; its
// header is read before any pixel, and a picture of more than `maxPixels`
// is refused undecoded (a few bytes of PNG can claim 10^10 pixels), as is
// one whose decoder would need more memory than the budget allows
// (decodecost.h: an interlaced PNG decodes its whole frame). The
// decodings under way share the budget: one waits until its cost fits.
#pragma once

#include <cairo.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/print/decodecost.h"
#include "platform/print/picturecheck.h"

class PictureFile;

// The processors this process may run on (its affinity mask), at least 1.
int usableProcessors();

class ThumbnailLoader {
public:
    struct Options {
        // 0: one per usable processor (the affinity mask), at most 16 and
        // at most one per 4 MiB of the memory budget.
        int threads = 0;
        int inMemory = 0;  // 0: twice the threads and 4 more
        int jpegQuality = 85;
        long long maxPixels = kDefaultMaxPixels;  // <= 0: the default
        // Bytes of thumbnails decoding or held at once; 0: 48 MiB. One
        // thumbnail is always let through, however large. It also bounds
        // the default number of threads.
        long long memoryBudget = 0;
        // Bytes the decoders under way need together, as weighed from the
        // pictures' headers (decodecost.h); 0: 48 MiB. A picture whose
        // decoder needs more decodes alone.
        long long decodeBudget = 0;
        // The most one picture's decoder may need; 0: the larger of the
        // budget and kDefaultDecodeLimit. One that needs more is refused
        // (TooCostly).
        long long decodeLimit = 0;
    };
    explicit ThumbnailLoader(const Options& options);
    // Stops the workers; thumbnails not taken are dropped.
    ~ThumbnailLoader();
    ThumbnailLoader(const ThumbnailLoader&) = delete;
    ThumbnailLoader& operator=(const ThumbnailLoader&) = delete;

    // Queues `path` to be decoded to fit width × height pixels. A path
    // already queued, being decoded or ready is left as it is.
    void request(const std::string& path, int width, int height);
    // The thumbnail of `path`, fitting width × height: a requested one is
    // waited for, any other is decoded on the calling thread. Null when the
    // file cannot be read or decoded; `why` (when given) says which. The
    // caller owns the reference.
    cairo_surface_t* take(const std::string& path, int width, int height,
                          PictureCheck* why = nullptr);

    // Whether the thumbnail of `path` is decoded and waiting to be taken.
    bool ready(const std::string& path) const;

    int threads() const { return int(workers_.size()); }
    int limit() const { return limit_; }
    long long maxPixels() const { return maxPixels_; }
    long long memoryBudget() const { return budget_; }
    long long decodeBudget() const { return decoding_.bytes(); }
    long long decodeLimit() const { return decoding_.limit(); }
    // Estimated bytes of the thumbnails decoding or held, at most so far.
    long long peakBytes() const;
    // Thumbnails decoded or being decoded and not yet taken, now and at
    // most so far.
    int held() const;
    int peakHeld() const;
    // Thumbnails the workers decoded (the rest were decoded by take).
    int decodedAhead() const;
    // The most bytes the decoders under way were weighed at, together.
    long long peakDecodingBytes() const { return decoding_.peak(); }

private:
    enum class State { Queued, Decoding, Ready };
    struct Entry {
        State state = State::Queued;
        int width = 0, height = 0;
        cairo_surface_t* surface = nullptr;  // Ready: the result (null: see why)
        PictureCheck why = PictureCheck::Ok;
        long long bytes = 0;  // counted in bytes_ while decoding or ready
    };
    static long long estimate(int width, int height);

    void work();

    int limit_ = 0;
    int quality_ = 85;
    long long maxPixels_ = kDefaultMaxPixels;
    long long budget_ = 0;
    DecodeBudget decoding_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;  // workers: work queued or room freed
    std::condition_variable done_;  // take: a decoding finished
    std::unordered_map<std::string, Entry> entries_;
    std::deque<std::string> queue_;  // paths in request order
    int held_ = 0;                   // entries decoding or ready
    int peakHeld_ = 0;
    long long bytes_ = 0;  // estimated bytes of the entries held
    long long peakBytes_ = 0;
    int decodedAhead_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

// Decodes one picture into a thumbnail fitting width × height (never
// enlarged), with its JPEG encoding attached; null when the file is not a
// readable regular file, is larger than `maxPixels`, would cost more to
// decode than `budget`'s limit (kDefaultDecodeLimit without one) or does not
// decode, and `why` (when given) says which. The decoding waits for room
// in `budget`. Safe to call from several threads at once.
cairo_surface_t* makeThumbnail(const std::string& path, int width, int height, int jpegQuality,
                               long long maxPixels = kDefaultMaxPixels, PictureCheck* why = nullptr,
                               DecodeBudget* budget = nullptr);
// Whether `path` would print as a picture: a regular file, opened without
// blocking, whose header libvips reads, whose size is within `maxPixels`
// and whose decoder needs no more than `decodeLimit` bytes. Only headers
// are read. Safe to call from several threads.
PictureCheck checkPicture(const std::string& path, long long maxPixels = kDefaultMaxPixels,
                          long long decodeLimit = kDefaultDecodeLimit);
// The same for a picture already opened: its header read through the
// descriptor checked, so that what is weighed is what is decoded next.
PictureCheck checkPicture(const PictureFile& file, long long maxPixels = kDefaultMaxPixels,
                          long long decodeLimit = kDefaultDecodeLimit);
// The same, and the bytes its decoder is weighed at in `cost`, for a
// picture shrunk to fit width × height (0 × 0: at its own size).
PictureCheck weighPicture(const PictureFile& file, int width, int height, long long maxPixels,
                          long long decodeLimit, long long& cost);
