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

struct Part : workers::Job {
    const IStream* stream = nullptr;
    std::uint64_t position = 0;  // of the part's first length
    std::uint32_t first = 0;     // its index among all lengths
    std::uint32_t count = 0;
    std::uint32_t* offsets = nullptr;
    std::size_t* pending = nullptr;
    bool moving = false;  // second round: add base
    std::uint64_t total = 0;
    std::uint32_t base = 0;
    bool unread = false;

    void run() override {
        std::uint32_t* out = offsets + first + 1;
        if (moving) {
            for (std::uint32_t k = 0; k < count; ++k) out[k] += base;
            return;
        }
        std::unique_ptr<unsigned char[]> buf(
            new unsigned char[std::min<std::size_t>(count, kChunk) * 4]);
        std::uint64_t sum = 0;
        for (std::uint32_t done = 0; done < count && !unread;) {
            const std::uint32_t take = std::min<std::uint32_t>(count - done, kChunk);
            if (!stream->readAt(position + std::uint64_t(done) * 4, buf.get(),
                                std::size_t(take) * 4))
                unread = true;
            for (std::uint32_t k = 0; k < take; ++k) {
                sum += getU32(&buf[std::size_t(k) * 4]);
                out[done + k] = static_cast<std::uint32_t>(sum);
            }
            done += take;
        }
        total = sum;
    }
    void finished() override { --*pending; }
};

bool readInParts(IStream& stream, std::uint32_t count, std::uint32_t bytes,
                 std::uint32_t* offsets) {
    const std::size_t parts =
        std::clamp<std::size_t>(workers::threads() + 1, 2, count / (kParallelFrom / 4));
    std::vector<Part> all(parts);
    const std::uint64_t start = stream.tell();
    std::size_t pending = 0;
    for (std::size_t i = 0; i < parts; ++i) {
        Part& p = all[i];
        p.first = static_cast<std::uint32_t>(std::uint64_t(count) * i / parts);
        p.count = static_cast<std::uint32_t>(std::uint64_t(count) * (i + 1) / parts) - p.first;
        p.stream = &stream;
        p.position = start + std::uint64_t(p.first) * 4;
        p.offsets = offsets;
        p.pending = &pending;
    }
    auto runAll = [&](std::size_t from) {
        pending = parts - from;  // before any is queued, so no lock yet
        for (std::size_t i = from; i < parts; ++i) workers::queue(&all[i]);
        workers::helpUntil([&] { return pending == 0; });
    };
    runAll(0);
    stream.skip(std::uint64_t(count) * 4);
    std::uint64_t sum = 0;
    for (Part& p : all) {
        if (p.unread) return false;
        p.base = static_cast<std::uint32_t>(sum);
        sum += p.total;
    }
    if (sum != bytes) return false;
    for (Part& p : all) p.moving = true;
    runAll(1);  // the first part starts at 0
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
