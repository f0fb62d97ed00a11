// Each part's lengths are read from the file and summed where they lie on a
// worker; once every part's total is known, each part is moved on by the
// totals before it, again in parallel.
#include "platform/objects/text_offsets.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

#include "platform/system/istream.h"
#include "platform/system/workers.h"

namespace {

constexpr std::size_t kChunk = 16384;  // lengths per transfer
// Below this many lengths one thread sums them faster than it hands on.
constexpr std::uint32_t kParallelFrom = std::uint32_t(1) << 18;

std::uint32_t getU32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

// Sums lengths [first, first + count) read at `position` into offsets
// (1-based, as they go); returns their total, or false when unread.
bool sumPart(const IStream& stream, std::uint64_t position, std::uint32_t first,
             std::uint32_t count, std::uint32_t* offsets, std::uint64_t& total) {
    std::unique_ptr<unsigned char[]> buf(
        new unsigned char[std::min<std::size_t>(count, kChunk) * 4]);
    std::uint32_t* out = offsets + first + 1;
    std::uint64_t sum = 0;
    for (std::uint32_t done = 0; done < count;) {
        const std::uint32_t take = std::min<std::uint32_t>(count - done, kChunk);
        if (!stream.readAt(position + std::uint64_t(done) * 4, buf.get(), std::size_t(take) * 4))
            return false;
        for (std::uint32_t k = 0; k < take; ++k) {
            sum += getU32(&buf[std::size_t(k) * 4]);
            out[done + k] = static_cast<std::uint32_t>(sum);
        }
        done += take;
    }
    total = sum;
    return true;
}

bool readInParts(IStream& stream, std::uint32_t count, std::uint32_t bytes,
                 std::uint32_t* offsets) {
    const std::size_t parts =
        std::clamp<std::size_t>(workers::threads() + 1, 2, count / (kParallelFrom / 4));
    auto firstOf = [&](std::size_t i) {
        return static_cast<std::uint32_t>(std::uint64_t(count) * i / parts);
    };
    const std::uint64_t start = stream.tell();
    std::vector<std::uint64_t> totals(parts);
    std::vector<char> read(parts);
    workers::runParts(parts, [&](std::size_t i) {
        const std::uint32_t first = firstOf(i);
        read[i] = sumPart(stream, start + std::uint64_t(first) * 4, first, firstOf(i + 1) - first,
                          offsets, totals[i]);
    });
    stream.skip(std::uint64_t(count) * 4);
    std::vector<std::uint32_t> bases(parts);
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < parts; ++i) {
        if (!read[i]) return false;
        bases[i] = static_cast<std::uint32_t>(sum);
        sum += totals[i];
    }
    if (sum != bytes) return false;
    // Each part after the first moves on by what those before it hold.
    workers::runParts(parts - 1, [&](std::size_t i) {
        const std::uint32_t from = firstOf(i + 1), to = firstOf(i + 2);
        for (std::uint32_t k = from; k < to; ++k) offsets[k + 1] += bases[i + 1];
    });
    return true;
}

}  // namespace

bool readTextOffsets(IStream& stream, std::uint32_t count, std::uint32_t bytes,
                     std::uint32_t* offsets) {
    offsets[0] = 0;
    bool ok = true;
    if (count >= kParallelFrom) {
        ok = readInParts(stream, count, bytes, offsets);
    } else {
        std::vector<unsigned char> buf(std::min<std::size_t>(count, kChunk) * 4);
        std::uint64_t sum = 0;
        for (std::uint32_t done = 0; done < count && ok;) {
            const std::uint32_t take = std::min<std::uint32_t>(count - done, kChunk);
            stream.read(buf.data(), std::size_t(take) * 4);
            if (stream.bad()) return false;
            for (std::uint32_t k = 0; k < take; ++k) {
                sum += getU32(&buf[std::size_t(k) * 4]);
                offsets[done + k + 1] = static_cast<std::uint32_t>(sum);
            }
            // The sum only grows: checked once per transfer, it cannot wrap
            // within one.
            if (sum > bytes) ok = false;
            done += take;
        }
        ok = ok && sum == bytes;
    }
    if (!ok) stream.setFailed();
    return ok;
}
