#include "platform/metadata/box_limits.h"

#include <cstdint>
#include <cstring>

namespace {

std::uint64_t bigEndian(const unsigned char* p, int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value = (value << 8) | p[i];
    return value;
}

}  // namespace

bool looksLikeMediaBoxes(const unsigned char* data, std::size_t size) {
    if (size < 8) return false;
    // The top-level boxes exiv2's QuickTime reader starts a file with.
    static const char* const kFirst[] = {"ftyp", "moov", "mdat", "free", "skip", "wide", "pnot"};
    for (const char* type : kFirst) {
        if (std::memcmp(data + 4, type, 4) == 0) return true;
    }
    return false;
}

bool mediaBoxesWithinFile(const unsigned char* data, std::size_t size) {
    std::size_t at = 0;
    while (at < size) {
        const std::size_t left = size - at;
        if (left < 8) return false;
        std::uint64_t length = bigEndian(data + at, 4);
        std::uint64_t head = 8;
        if (length == 1) {  // a 64-bit length follows the type
            if (left < 16) return false;
            length = bigEndian(data + at + 8, 8);
            head = 16;
        } else if (length == 0) {
            return true;  // the last box, to the end of the file
        }
        if (length < head || length > left) return false;
        at += std::size_t(length);
    }
    return true;
}
