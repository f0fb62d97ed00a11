// Thumbnails kept on disk the way the desktop shares them: under
// $XDG_CACHE_HOME/thumbnails/normal (128 pixels) or large (256), named by
// the MD5 of the picture's file URI, each PNG carrying Thumb::URI and
// Thumb::MTime, so file managers and this server reuse each other's work.
// Missing or stale ones are made with libvips on a pool of threads.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/print/decodecost.h"
#include "platform/print/picturecheck.h"

namespace serve {

class ThumbnailCache {
public:
    enum class Size { Normal, Large };
    struct Thumbnail {
        bool ok = false;
        std::string file;                              // the PNG in the cache
        std::string tag;                               // changes whenever the picture does
        PictureCheck why = PictureCheck::Undecodable;  // Ok when ok
    };

    // The most bytes a thumbnail file may hold to be read back from the
    // cache: far more than a PNG of 256 pixels a side with its keys.
    static constexpr long long kMostFileBytes = 8LL << 20;

    // `root` is the thumbnails folder (see defaultRoot); `threads` 0: one
    // per processor. A picture of more than `maxPixels` (<= 0: the limit
    // printing keeps) is never decoded, nor one whose decoder would need
    // more than one picture may take (kDefaultDecodeLimit, or
    // `decodeBudget` if larger); the decodings under way share
    // `decodeBudget` (<= 0: printing's budget), as printing's do.
    ThumbnailCache(std::string root, int threads, long long maxPixels = 0,
                   long long decodeBudget = 0);
    ~ThumbnailCache();
    ThumbnailCache(const ThumbnailCache&) = delete;
    ThumbnailCache& operator=(const ThumbnailCache&) = delete;

    // $XDG_CACHE_HOME/thumbnails, else ~/.cache/thumbnails.
    static std::string defaultRoot();
    // The picture's file URI and the cache file named after it.
    static std::string fileUri(const std::string& path);
    std::string cacheFile(const std::string& path, Size size) const;

    // The thumbnail of the picture at `path` (an absolute path the album
    // holds): taken from the cache when it is fresh, else made on the pool
    // while the caller waits. None (ok false) for a picture that is not a
    // regular file, has more pixels than the limit, would cost more than
    // the decoding budget or does not decode (`why` says which); the
    // picture and the cache's files are opened without blocking, and only
    // regular files are read.
    Thumbnail get(const std::string& path, Size size);
    // What the page is told of a picture without a thumbnail.
    static std::string refusal(PictureCheck why);
    // The bytes of a thumbnail's PNG; false unless its file is still a
    // regular file of at most kMostFileBytes.
    bool read(const Thumbnail& thumbnail, std::string& bytes) const;

    int threads() const { return int(workers_.size()); }
    // Thumbnails made since start (the rest came from the cache).
    int made() const;
    // The most bytes the decodings under way were weighed at, together.
    long long peakDecodingBytes() const { return decoding_.peak(); }

private:
    Thumbnail make(const std::string& path, Size size);
    bool fresh(const std::string& file, const std::string& uri, std::int64_t mtime) const;
    void work();

    std::string root_;
    long long maxPixels_;
    DecodeBudget decoding_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    std::unordered_map<std::string, std::shared_future<Thumbnail>> pending_;
    bool stopping_ = false;
    int made_ = 0;
    std::vector<std::thread> workers_;
};

}  // namespace serve
