// Weighing a picture's decoding from its header: small crafted headers of
// each kind, the pictures they claim far larger than their bytes, and the
// budget the decodings under way share.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/print/decodecost.h"

namespace {

constexpr long long kFixed = 4LL << 20;  // what every decoder holds
constexpr long long kRows = 2400;        // rows libvips' sequential reading holds

// The conversion to char keeps the low eight bits, so 0x1234 gives the bytes 12 34. The 32-bit
// forms are built from two of these halves, high half first here and low half first in the
// little-endian pair.
std::string be16(unsigned v) {
    return {char(v >> 8), char(v)};
}
std::string be32(std::uint32_t v) {
    return be16(v >> 16) + be16(v & 0xFFFF);
}
std::string le16(unsigned v) {
    return {char(v), char(v >> 8)};
}
std::string le32(std::uint32_t v) {
    return le16(v & 0xFFFF) + le16(v >> 16);
}

// Builds the signature and the IHDR chunk only. The 13 bytes of its length are width and height at
// 4 each, then depth, colour type, compression, filter and interlace at 1 each.
std::string png(std::uint32_t width, std::uint32_t height, int depth, int type, int interlace) {
    std::string out("\x89PNG\r\n\x1A\n", 8);
    out += be32(13) + "IHDR" + be32(width) + be32(height);
    out += {char(depth), char(type), 0, 0, char(interlace)};
    return out + be32(0);  // the CRC, not checked by the weighing
}

// A JPEG with an APP1 segment of `app1` bytes before its frame header;
// `sampling` gives each component's H and V.
std::string jpeg(unsigned marker, unsigned width, unsigned height, const std::vector<int>& sampling,
                 std::size_t app1 = 0) {
    std::string out = "\xFF\xD8";
    // A JPEG segment length counts its own two bytes but not the marker, hence app1 + 2. The 60000
    // bytes used below still fit the 16-bit field, and push the frame header far from the start of
    // the file.
    if (app1 > 0) out += "\xFF\xE1" + be16(unsigned(app1 + 2)) + std::string(app1, 'x');
    out += "\xFF\xDB" + be16(2 + 65) + std::string(65, '\1');  // a quantisation table
    // The length covers 8 fixed bytes and 3 for each component, so 17 for a colour picture of
    // three.
    out += std::string("\xFF") + char(marker) + be16(unsigned(8 + 3 * sampling.size()));
    // Height stands before width in a JPEG frame header, the reverse of the parameter order.
    out += char(8) + be16(height) + be16(width) + char(sampling.size());
    // H and V share one byte, four bits each: 0x22 is 2 by 2 and 0x11 is 1 by 1.
    for (std::size_t c = 0; c < sampling.size(); ++c) out += {char(c + 1), char(sampling[c]), 0};
    return out + "\xFF\xDA";
}

// The three zero bytes are the flags, background and aspect of the screen. The flags are at offset
// 10 (6 of signature and 4 of size), which a case below overwrites with 0x80 to announce a colour
// table of 2 entries, 6 bytes.
std::string gif(unsigned width, unsigned height, const std::string& afterScreen) {
    return "GIF89a" + le16(width) + le16(height) + std::string{0, 0, 0} + afterScreen;
}

std::string imageDescriptor(unsigned left, unsigned top, unsigned width, unsigned height) {
    return "\x2C" + le16(left) + le16(top) + le16(width) + le16(height) + std::string(1, '\0');
}

// A little-endian TIFF of SHORT entries (tag, value); BitsPerSample given as
// three SHORTs stored after the directory.
std::string tiff(const std::vector<std::pair<unsigned, unsigned>>& entries, bool threeBits) {
    std::string out = "II" + le16(42) + le32(8);
    const unsigned count = unsigned(entries.size()) + (threeBits ? 1 : 0);
    out += le16(count);
    // The three SHORTs do not fit the 4-byte value field of an entry, so they follow the
    // directory: 8 of header, 2 of count, 12 an entry and 4 for the next directory's offset. Four
    // entries plus BitsPerSample put them at 8 + 2 + 60 + 4 = 74.
    const std::uint32_t bitsAt = 8 + 2 + 12 * count + 4;
    if (threeBits) out += le16(258) + le16(3) + le32(3) + le32(bitsAt);
    // A SHORT belongs in the first two bytes of the value field. Writing it as a little-endian
    // 32-bit number puts it there, with zeros behind.
    for (const auto& [tag, value] : entries) out += le16(tag) + le16(3) + le32(1) + le32(value);
    out += le32(0);
    if (threeBits) out += le16(8) + le16(8) + le16(8);
    return out;
}

// The returned reader refers to the string and does not copy it, so the string must outlive it; a
// temporary must not be passed. Reads at or past the end give 0, and one that crosses the end
// gives the bytes that are left.
ReadAt reader(const std::string& bytes) {
    return [&bytes](char* into, std::size_t size, long long offset) -> long long {
        if (offset < 0 || std::size_t(offset) >= bytes.size()) return 0;
        const std::size_t n = std::min(size, bytes.size() - std::size_t(offset));
        std::memcpy(into, bytes.data() + offset, n);
        return (long long)n;
    };
}

// A frame of 100 × 100 RGB, which kinds that cannot be read fall back on.
constexpr DecodeFrame kFrame{100, 100, 3, 1};
// The frame itself plus the rows held for sequential reading. At most kRows rows are held, and a
// picture of 100 rows has only those, so both parts come to 30000 bytes.
constexpr long long kFrameCost = kFixed + 100 * 100 * 3 + 100 * 3 * 100;

}  // namespace

TEST(DecodeCost, HeadersOfEachKindAreWeighedByWhatTheirDecoderHolds) {
    const long long wide = 15000;
    // A 4:2:0 JPEG of 6000 × 4000: the luma in 16 × 16 blocks of four, each
    // chroma one block a 16 × 16.
    const std::vector<int> yuv420 = {0x22, 0x11, 0x11};
    // Blocks are 8 × 8: 6000 × 4000 gives 750 × 500 of luma, and each half-size chroma 375 × 250,
    // together 562500. At 64 coefficients of two bytes, 128 a block, a progressive file holds
    // 72000000 bytes of them.
    const long long blocks420 = 750LL * 500 + 375LL * 250 * 2;
    const struct Case {
        const char* what;
        // In the outgrown GIF, the first frame starts at row 100 and is 5000 × 200, so it reaches
        // to 5000 × 300. The cost follows that extent and not the 10 × 10 of the screen.
        std::string header;
        // A JPEG is loaded at 1/2, 1/4 or 1/8, the strongest step that does not exceed this value:
        // 3.9 gives 1/2 and 9 gives 1/8. WebP takes the value directly, 100 / 4 = 25 a side, while
        // the PNG cases with 20 are still weighed at full size.
        double shrink;
        // The expected sums are written as fixed part, decoder's own memory and rows held. For the
        // tiled TIFF, 1000 pixels need four tiles of 256, so a row of tiles is 1024 × 256, counted
        // twice; its 1000 rows are fewer than kRows and are all held.
        long long bytes;
        DecodeKind kind;
    } cases[] = {
        {"interlaced PNG: the whole frame", png(15000, 15000, 8, 2, 1), 20,
         kFixed + wide * 3 * wide + wide * 3 * kRows, DecodeKind::WholeFrame},
        {"the same stored row by row: the rows held", png(15000, 15000, 8, 2, 0), 20,
         kFixed + wide * 3 * kRows, DecodeKind::Rows},
        {"16-bit RGBA, interlaced", png(100, 50, 16, 6, 1), 1, kFixed + 100 * 8 * 50 * 2,
         DecodeKind::WholeFrame},
        {"a palette comes out with alpha", png(1000, 10, 8, 3, 1), 1, kFixed + 1000 * 4 * 10 * 2,
         DecodeKind::WholeFrame},
        {"a PNG whose header does not hold together", png(15000, 15000, 8, 7, 1), 1, kFrameCost,
         DecodeKind::WholeFrame},
        {"progressive JPEG: every coefficient, whatever the scale", jpeg(0xC2, 6000, 4000, yuv420),
         8, kFixed + 750 * 3 * 500 + 750 * 16 * 6 + blocks420 * 128, DecodeKind::Coefficients},
        {"baseline JPEG shrunk to 1/8 on load", jpeg(0xC0, 6000, 4000, yuv420), 9,
         kFixed + 750 * 3 * 500 + 750 * 16 * 6, DecodeKind::ShrunkJpeg},
        {"baseline JPEG at 1/2, its frame after a large APP1",
         jpeg(0xC1, 6000, 4000, yuv420, 60000), 3.9, kFixed + 3000 * 3 * 2000 + 3000 * 16 * 6,
         DecodeKind::ShrunkJpeg},
        {"grey progressive JPEG", jpeg(0xC2, 800, 800, {0x11}), 1,
         kFixed + 800 * 800 + 800 * 8 * 2 + 100 * 100 * 128, DecodeKind::Coefficients},
        {"JPEG cut before its frame", jpeg(0xC2, 6000, 4000, yuv420).substr(0, 60), 1, kFrameCost,
         DecodeKind::WholeFrame},
        {"GIF: whole frames of the screen", gif(4000, 3000, ""), 1,
         kFixed + 4000LL * 3000 * 8 + 4000 * 4 * kRows, DecodeKind::WholeFrame},
        {"GIF whose first frame, past a colour table and an extension, outgrows its screen",
         gif(10, 10, "").replace(10, 1, "\x80") + std::string(6, '\0') + "\x21\xF9\x04" +
             std::string(4, '\0') + std::string(1, '\0') + imageDescriptor(0, 100, 5000, 200),
         1, kFixed + 5000LL * 300 * 8 + 5000 * 4 * 300, DecodeKind::WholeFrame},
        {"TIFF of one-row strips", tiff({{256, 15000}, {257, 15000}, {277, 3}, {278, 1}}, true), 1,
         kFixed + 2 * wide * 3 + wide * 3 * kRows, DecodeKind::Strips},
        {"TIFF without RowsPerStrip: one strip of the whole picture",
         tiff({{256, 15000}, {257, 15000}, {277, 3}}, true), 1,
         kFixed + 2 * wide * 3 * wide + wide * 3 * kRows, DecodeKind::Strips},
        {"tiled TIFF: a row of tiles",
         tiff({{256, 1000}, {257, 1000}, {322, 256}, {323, 256}}, false), 1,
         kFixed + 2 * 1024 * 256 + 1000 * kRows / 2400 * 1000, DecodeKind::Strips},
        {"TIFF whose directory lies past its end", "II" + le16(42) + le32(1u << 30), 1, kFrameCost,
         DecodeKind::WholeFrame},
        {"WebP: its frame at the scale it is shrunk to on load", "RIFF" + le32(100) + "WEBPVP8 ", 4,
         kFixed + 25 * 3 * 25 * 2, DecodeKind::WholeFrame},
        {"another kind (HEIF): its frame as libvips describes it",
         be32(24) + "ftypheic" + std::string(12, '\0'), 4, kFrameCost, DecodeKind::WholeFrame},
        {"nothing at all", "", 1, kFrameCost, DecodeKind::WholeFrame},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DecodeCost cost = weighDecoding(reader(c.header), kFrame, c.shrink);
        EXPECT_EQ(cost.bytes, c.bytes);
        EXPECT_EQ(cost.kind, c.kind);
    }
}

TEST(DecodeCost, HeadersClaimingTheMostNeitherOverflowNorReadPastTheirBytes) {
    // Multiplied out, this frame is 2^31 × 2^31 × 4 × 8 = 2^67 bytes, more than 64 bits can hold.
    // The empty header below falls back on it.
    const DecodeFrame huge{1LL << 31, 1LL << 31, 4, 8};
    const std::string headers[] = {png(0xFFFFFFFF, 0xFFFFFFFF, 16, 6, 1),
                                   jpeg(0xC2, 65535, 65535, {0xFF, 0xFF, 0xFF, 0xFF}),
                                   gif(65535, 65535, imageDescriptor(65535, 65535, 65535, 65535)),
                                   tiff({{256, 65535}, {257, 65535}, {277, 65535}}, false), ""};
    for (const std::string& header : headers) {
        std::size_t furthest = 0;
        const ReadAt read = [&](char* into, std::size_t size, long long offset) -> long long {
            // Records how far a request reaches, not how much was delivered, since the reader
            // itself cuts at the end and would hide a request far beyond it.
            furthest = std::max(furthest, std::size_t(offset) + size);
            return reader(header)(into, size, offset);
        };
        const DecodeCost cost = weighDecoding(read, huge, 1);
        EXPECT_GT(cost.bytes, 1LL << 34);  // far past any budget, and no wrap to a small one
        // One buffer of up to 4096 bytes may run over the end of a short header, but no offset
        // taken from the header's claims may be followed further.
        EXPECT_LE(furthest, header.size() + 4096);
    }
}

// Decodings that do not fit beside each other take turns; one alone always
// goes.
TEST(DecodeCost, TheBudgetHoldsWhatIsUnderWayAtOnce) {
    DecodeBudget budget(100);
    std::atomic<long long> now{0}, most{0};
    auto decode = [&](long long cost) {
        const DecodeBudget::Share share(&budget, cost);
        // Adding and reading are one atomic step, so each thread sees a total that really existed,
        // including its own cost.
        const long long held = now += cost;
        long long seen = most.load();
        // Raises the maximum without a lock. A failed exchange loads the current value into seen,
        // and the loop ends once that is no smaller than held.
        while (held > seen && !most.compare_exchange_weak(seen, held)) {
        }
        std::this_thread::yield();
        // This has to come before the share is given back at the end of the scope. Otherwise a
        // waiting thread could start and add its cost while this one is still counted, and the
        // total would pass 100 though the budget was kept.
        now -= cost;
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            // Costs of 60 and 30 make both outcomes possible: 60 + 30 = 90 fits together, while 60
            // + 60 = 120 has to take turns.
            for (int i = 0; i < 200; ++i) decode(t % 2 == 0 ? 60 : 30);
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_LE(most.load(), 100);
    EXPECT_LE(budget.peak(), 100);
    // A single decoding of 60 reaches this, so the check does not depend on how the threads
    // happened to overlap.
    EXPECT_GE(budget.peak(), 60);
    decode(250);  // above the whole budget, alone: it goes
    EXPECT_EQ(budget.peak(), 250);
    DecodeBudget::Share none(nullptr, 1LL << 40);  // no budget: nothing waits
}
