// What decoding a picture costs in memory, weighed from its header before a
// pixel is decoded, and the budget the decodings under way share. Pixels
// alone do not tell: a 15000 × 15000 PNG streams through a few rows when
// it is stored row by row, and needs the whole frame (over 600 MiB) when it
// is interlaced. Printing and album serve's thumbnails both weigh here.
//
//   const DecodeCost cost = weighDecoding(readAt, frame, 4.0);
//   if (cost.bytes > budget.bytes()) ...;     // refused: a placeholder
//   DecodeBudget::Share share(budget, cost.bytes);  // waits for room
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

#include "platform/print/picturecheck.h"

// Reads up to `size` bytes at `offset` into `into`: the bytes read, 0 at the
// end, -1 on failure (PictureFile::readAt).
using ReadAt = std::function<long long(char* into, std::size_t size, long long offset)>;

// The picture as libvips' header describes it: what a decoder that needs
// the whole frame holds.
struct DecodeFrame {
    long long width = 0, height = 0;
    int bands = 0;
    int sampleBytes = 1;
};

enum class DecodeKind {
    Rows,          // decoded a few rows at a time: a PNG stored row by row
    ShrunkJpeg,    // a baseline JPEG, rows at the scale it is shrunk to
    Coefficients,  // a progressive JPEG: every coefficient of the picture
    WholeFrame,    // an interlaced PNG, a GIF, a WebP (at the scale it is shrunk
                   // to on load), and any kind not known to stream
    Strips,        // a TIFF: one strip, or one row of tiles, at a time
};

struct DecodeCost {
    long long bytes = 0;
    DecodeKind kind = DecodeKind::WholeFrame;
};

// The bytes a decoder of the picture holds at once, read from the file's
// own header where its kind is one that streams or buffers in a way of its
// own (PNG, JPEG, GIF, TIFF, WebP); any other kind, and a header that does
// not hold together, is weighed as its whole `frame`. `shrink` is how many
// times smaller the picture is made (at least 1): a JPEG is decoded at the
// largest of 1/2, 1/4, 1/8 within it, a WebP at 1/`shrink`. Every length and offset is checked
// against what `read` gives.
DecodeCost weighDecoding(const ReadAt& read, const DecodeFrame& frame, double shrink);

// Bytes of decoding shared by the threads of one printer or thumbnailer:
// a decoding enters with its weighed cost and waits until that fits beside
// the ones under way. One decoding alone always enters, so nothing waits
// for ever: a cost above the budget, up to the limit, decodes alone (one
// above the limit is refused before it gets here).
class DecodeBudget {
public:
    // `limit` <= 0: the larger of `bytes` and kDefaultDecodeLimit.
    explicit DecodeBudget(long long bytes, long long limit = 0)
        : bytes_(bytes), limit_(limit > 0 ? limit : std::max(bytes, kDefaultDecodeLimit)) {}
    DecodeBudget(const DecodeBudget&) = delete;
    DecodeBudget& operator=(const DecodeBudget&) = delete;

    long long bytes() const { return bytes_; }
    // The most one decoding may cost, alone.
    long long limit() const { return limit_; }
    // The most bytes under way at once so far.
    long long peak() const;

    class Share {
    public:
        Share(DecodeBudget* budget, long long cost);  // null: no budget
        ~Share();
        Share(const Share&) = delete;
        Share& operator=(const Share&) = delete;

    private:
        DecodeBudget* budget_;
        long long cost_;
    };

private:
    const long long bytes_;
    const long long limit_;
    mutable std::mutex mutex_;
    std::condition_variable room_;
    long long used_ = 0;
    int decoding_ = 0;
    long long peak_ = 0;
};
