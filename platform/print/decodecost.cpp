// Weighing a picture's decoding from its header, and the shared budget.
#include "platform/print/decodecost.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// Sums and products of sizes a header claims, kept far from overflowing.
constexpr long long kMostBytes = LLONG_MAX / 8;

long long times(long long a, long long b) {
    if (a <= 0 || b <= 0) return 0;
    if (a > kMostBytes / b) return kMostBytes;
    return a * b;
}

long long plus(long long a, long long b) {
    return std::min(kMostBytes, a + b);
}

long long ceilDiv(long long a, long long b) {
    return b <= 0 ? 0 : (a + b - 1) / b;
}

// What every decoder holds besides the rows or frames weighed: its tables,
// buffers of the file read and the resize after it (as one more decoding
// thread adds to a print of 12-megapixel JPEGs).
constexpr long long kDecoderBytes = 4LL << 20;
// Rows of the picture as decoded that libvips' sequential reading holds
// while the shrink after it consumes them: measured at 2,200 to 2,400 rows
// for PNG, TIFF and shrunk JPEG alike, at widths of 1,000 to 15,000.
constexpr long long kRowsHeld = 2400;

// The rows held of a picture `height` rows high, `rowBytes` a row.
long long rowsHeld(long long rowBytes, long long height) {
    return times(rowBytes, std::min(height, kRowsHeld));
}

// The bytes at `offset`, whole or not at all.
struct Bytes {
    const ReadAt& read;
    bool get(long long offset, void* into, std::size_t size) const {
        if (offset < 0) return false;
        std::size_t done = 0;
        while (done < size) {
            const long long n =
                read(static_cast<char*>(into) + done, size - done, offset + (long long)done);
            if (n <= 0) return false;
            done += std::size_t(n);
        }
        return true;
    }
};

unsigned be16(const unsigned char* p) {
    return unsigned(p[0]) << 8 | p[1];
}
std::uint32_t be32(const unsigned char* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
unsigned le16(const unsigned char* p) {
    return unsigned(p[1]) << 8 | p[0];
}
std::uint32_t le32(const unsigned char* p) {
    return std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
}

long long wholeFrame(const DecodeFrame& f) {
    const long long row = times(f.width, times(f.bands, f.sampleBytes));
    return plus(kDecoderBytes, plus(times(row, f.height), rowsHeld(row, f.height)));
}

bool png(const Bytes& in, DecodeCost& cost) {
    // The signature, then IHDR: its length, its name, width, height, depth,
    // colour type, compression, filter, interlace.
    unsigned char h[8 + 8 + 13];
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (!in.get(0, h, 8) || std::memcmp(h, kSignature, 8) != 0) return false;
    if (!in.get(8, h + 8, sizeof h - 8) || be32(h + 8) != 13 || std::memcmp(h + 12, "IHDR", 4) != 0)
        return false;
    const long long width = be32(h + 16), height = be32(h + 20);
    const int depth = h[24], type = h[25], interlace = h[28];
    int channels = 0;
    switch (type) {
        case 0:
            channels = 1;
            break;
        case 2:
            channels = 3;
            break;
        case 3:
            channels = 4;
            break;  // a palette comes out as RGB, with alpha when it has one
        case 4:
            channels = 2;
            break;
        case 6:
            channels = 4;
            break;
        default:
            return false;
    }
    const long long row = times(width, channels * (depth == 16 ? 2 : 1));
    const long long rows = plus(kDecoderBytes, rowsHeld(row, height));
    if (interlace == 1) {
        // Adam7 spreads every row over seven passes: the decoder fills a
        // frame of the whole picture before the first row is complete.
        cost = {plus(rows, times(row, height)), DecodeKind::WholeFrame};
    } else {
        cost = {rows, DecodeKind::Rows};
    }
    return true;
}

bool gif(const Bytes& in, DecodeCost& cost) {
    unsigned char h[13];
    if (!in.get(0, h, sizeof h) || std::memcmp(h, "GIF8", 4) != 0 || (h[4] != '7' && h[4] != '9') ||
        h[5] != 'a')
        return false;
    long long width = le16(h + 6), height = le16(h + 8);
    // The canvas grows to take a first frame larger than the screen it
    // claims; the first frame's place follows the colour table and the
    // extensions before it.
    long long at = 13;
    if (h[10] & 0x80) at += 3LL << ((h[10] & 7) + 1);
    for (int blocks = 0; blocks < 4096; ++blocks) {
        unsigned char tag = 0;
        if (!in.get(at, &tag, 1)) break;
        if (tag == 0x2C) {
            unsigned char d[9];
            if (!in.get(at + 1, d, sizeof d)) break;
            width = std::max(width, (long long)le16(d) + le16(d + 4));
            height = std::max(height, (long long)le16(d + 2) + le16(d + 6));
            break;
        }
        if (tag != 0x21) break;
        // An extension: its label, then sub-blocks until an empty one.
        at += 2;
        for (;;) {
            unsigned char size = 0;
            if (!in.get(at, &size, 1)) return cost = {}, false;
            ++at;
            if (size == 0) break;
            at += size;
        }
    }
    // The decoder's frame of four bytes a pixel, the frame it is composed
    // onto, and the rows read from that.
    cost = {plus(plus(kDecoderBytes, times(times(width, height), 8)),
                 rowsHeld(times(width, 4), height)),
            DecodeKind::WholeFrame};
    return true;
}

bool isSof(unsigned marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

bool jpeg(const Bytes& in, double shrink, DecodeCost& cost) {
    unsigned char h[4];
    if (!in.get(0, h, 2) || h[0] != 0xFF || h[1] != 0xD8) return false;
    long long at = 2;
    // Each segment: FF, its marker, a length counting itself; the frame's
    // comes before the first scan.
    for (int segments = 0; segments < 4096; ++segments) {
        if (!in.get(at, h, 4) || h[0] != 0xFF) return false;
        const unsigned marker = h[1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            at += 2;
            continue;
        }
        const unsigned length = be16(h + 2);
        if (length < 2 || marker == 0xDA || marker == 0xD9) return false;
        if (!isSof(marker)) {
            at += 2 + length;
            continue;
        }
        unsigned char f[6 + 3 * 4];
        if (length < 8 || !in.get(at + 4, f, 6)) return false;
        const long long height = be16(f + 1), width = be16(f + 3);
        const int components = f[5];
        if (components < 1 || components > 4 || length < 8u + 3u * components ||
            !in.get(at + 10, f + 6, std::size_t(3 * components)))
            return false;
        int hMax = 1, vMax = 1;
        for (int c = 0; c < components; ++c) {
            hMax = std::max(hMax, f[6 + 3 * c + 1] >> 4);
            vMax = std::max(vMax, f[6 + 3 * c + 1] & 15);
        }
        // Whatever the kind, a JPEG is decoded at the largest scale the
        // shrink allows, its rows held as any picture's, a row of blocks
        // (MCU) at a time.
        int scale = 1;
        while (scale < 8 && scale * 2 <= shrink) scale *= 2;
        const long long across = ceilDiv(width, scale);
        const long long rows =
            plus(kDecoderBytes, plus(rowsHeld(times(across, components), ceilDiv(height, scale)),
                                     times(times(across, 8LL * vMax), 2 * components)));
        const bool progressive =
            marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
        if (progressive) {
            // Every block of every component, 64 coefficients of two bytes,
            // held until the last scan refines them, whatever the scale.
            long long blocks = 0;
            for (int c = 0; c < components; ++c) {
                const int hs = std::max(1, f[6 + 3 * c + 1] >> 4);
                const int vs = std::max(1, f[6 + 3 * c + 1] & 15);
                blocks = plus(blocks, times(ceilDiv(width, 8LL * hMax) * hs,
                                            ceilDiv(height, 8LL * vMax) * vs));
            }
            cost = {plus(rows, times(blocks, 128)), DecodeKind::Coefficients};
            return true;
        }
        cost = {rows, DecodeKind::ShrunkJpeg};
        return true;
    }
    return false;
}

bool tiff(const Bytes& in, DecodeCost& cost) {
    unsigned char h[8];
    if (!in.get(0, h, sizeof h)) return false;
    const bool little = h[0] == 'I' && h[1] == 'I';
    if (!little && !(h[0] == 'M' && h[1] == 'M')) return false;
    auto u16 = [little](const unsigned char* p) { return little ? le16(p) : be16(p); };
    auto u32 = [little](const unsigned char* p) { return little ? le32(p) : be32(p); };
    if (u16(h + 2) != 42) return false;  // BigTIFF and others: weighed whole
    const long long ifd = u32(h + 4);
    unsigned char n[2];
    if (!in.get(ifd, n, 2)) return false;
    const unsigned entries = u16(n);
    long long width = 0, height = 0, rowsPerStrip = 0, tileWidth = 0, tileHeight = 0;
    long long samples = 1, bits = 1;
    for (unsigned i = 0; i < entries && i < 1024; ++i) {
        unsigned char e[12];
        if (!in.get(ifd + 2 + 12LL * i, e, sizeof e)) return false;
        const unsigned tag = u16(e), type = u16(e + 2);
        const std::uint32_t count = u32(e + 4);
        // SHORT or LONG values; the first of several (BitsPerSample) stands
        // for all, and lies elsewhere when they do not fit in the entry.
        long long value = 0;
        if (type == 3) {
            if (count <= 2) {
                value = u16(e + 8);
            } else {
                unsigned char v[2];
                if (!in.get(u32(e + 8), v, 2)) return false;
                value = u16(v);
            }
        } else if (type == 4) {
            if (count <= 1) {
                value = u32(e + 8);
            } else {
                unsigned char v[4];
                if (!in.get(u32(e + 8), v, 4)) return false;
                value = u32(v);
            }
        } else {
            continue;
        }
        switch (tag) {
            case 256:
                width = value;
                break;
            case 257:
                height = value;
                break;
            case 258:
                bits = value;
                break;
            case 277:
                samples = value;
                break;
            case 278:
                rowsPerStrip = value;
                break;
            case 322:
                tileWidth = value;
                break;
            case 323:
                tileHeight = value;
                break;
            default:
                break;
        }
    }
    if (width <= 0 || height <= 0) return false;
    const long long pixelBytes = std::max(1LL, ceilDiv(times(samples, std::max(1LL, bits)), 8));
    long long piece = 0;  // the decoded bytes read in one go
    if (tileWidth > 0 && tileHeight > 0) {
        piece = times(times(ceilDiv(width, tileWidth) * tileWidth, tileHeight), pixelBytes);
    } else {
        // No RowsPerStrip: the whole picture is one strip.
        const long long rows = rowsPerStrip > 0 ? std::min(rowsPerStrip, height) : height;
        piece = times(times(width, rows), pixelBytes);
    }
    // The piece as stored and as decoded, and the rows held.
    cost = {plus(kDecoderBytes, plus(times(piece, 2), rowsHeld(times(width, pixelBytes), height))),
            DecodeKind::Strips};
    return true;
}

// A WebP is decoded whole, at the scale it is shrunk to on load.
bool webp(const Bytes& in, const DecodeFrame& frame, double shrink, DecodeCost& cost) {
    unsigned char h[12];
    if (!in.get(0, h, sizeof h) || std::memcmp(h, "RIFF", 4) != 0 ||
        std::memcmp(h + 8, "WEBP", 4) != 0)
        return false;
    DecodeFrame scaled = frame;
    scaled.width = std::max(1LL, (long long)(double(frame.width) / shrink));
    scaled.height = std::max(1LL, (long long)(double(frame.height) / shrink));
    cost = {wholeFrame(scaled), DecodeKind::WholeFrame};
    return true;
}

}  // namespace

DecodeCost weighDecoding(const ReadAt& read, const DecodeFrame& frame, double shrink) {
    const Bytes in{read};
    if (shrink < 1) shrink = 1;
    DecodeCost cost;
    if (png(in, cost) || gif(in, cost) || jpeg(in, shrink, cost) || tiff(in, cost) ||
        webp(in, frame, shrink, cost))
        return cost;
    return {wholeFrame(frame), DecodeKind::WholeFrame};
}

long long DecodeBudget::peak() const {
    std::lock_guard lock(mutex_);
    return peak_;
}

DecodeBudget::Share::Share(DecodeBudget* budget, long long cost) : budget_(budget), cost_(cost) {
    if (budget_ == nullptr) return;
    std::unique_lock lock(budget_->mutex_);
    budget_->room_.wait(
        lock, [&] { return budget_->decoding_ == 0 || budget_->used_ + cost_ <= budget_->bytes_; });
    budget_->used_ += cost_;
    ++budget_->decoding_;
    budget_->peak_ = std::max(budget_->peak_, budget_->used_);
}

DecodeBudget::Share::~Share() {
    if (budget_ == nullptr) return;
    {
        std::lock_guard lock(budget_->mutex_);
        budget_->used_ -= cost_;
        --budget_->decoding_;
    }
    budget_->room_.notify_all();
}
