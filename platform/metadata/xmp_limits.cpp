// Counting an XMP packet's namespaces and bytes without parsing it.
#include "platform/metadata/xmp_limits.h"

#include <cstdint>
#include <cstring>
#include <string_view>

namespace {

using Bytes = std::string_view;

// Occurrences of `needle` in `hay`, counted up to `most` + 1.
std::size_t count(Bytes hay, Bytes needle, std::size_t most) {
    std::size_t found = 0;
    std::size_t at = 0;
    while (found <= most) {
        const std::size_t next = hay.find(needle, at);
        if (next == Bytes::npos) break;
        ++found;
        at = next + needle.size();
    }
    return found;
}

// The nearest of `needles` in `hay` from `from` on: its place, and its
// length in `length`; npos when none is there.
std::size_t nearest(Bytes hay, std::size_t from, std::initializer_list<Bytes> needles,
                    std::size_t& length) {
    std::size_t best = Bytes::npos;
    for (Bytes needle : needles) {
        const std::size_t at = hay.find(needle, from);
        if (at < best) {
            best = at;
            length = needle.size();
        }
    }
    return best;
}

// The bytes of the packets in `range`: each from its start to the nearest
// end after it, or to the end of the range when it has none.
std::size_t packetBytes(Bytes range) {
    std::size_t total = 0;
    std::size_t at = 0;
    for (;;) {
        std::size_t length = 0;
        const std::size_t start =
            nearest(range, at, {"<?xpacket begin", "<x:xmpmeta", "<x:xapmeta", "<rdf:RDF"}, length);
        if (start == Bytes::npos) break;
        const std::size_t end =
            nearest(range, start + length,
                    {"<?xpacket end", "</x:xmpmeta>", "</x:xapmeta>", "</rdf:RDF>"}, length);
        if (end == Bytes::npos) return total + (range.size() - start);
        total += end + length - start;
        at = end + length;
    }
    return total;
}

bool rangeWithinLimits(Bytes range) {
    // Declarations in UTF-8, UTF-16 and UTF-32 (either byte order: the
    // letters' zeros sit between them alike); the toolkit reads all three.
    static const char kWide[] = "x\0m\0l\0n\0s";
    static const char kWider[] = "x\0\0\0m\0\0\0l\0\0\0n\0\0\0s";
    std::size_t namespaces = count(range, "xmlns", kMostXmpNamespaces);
    namespaces += count(range, Bytes(kWide, sizeof kWide - 1), kMostXmpNamespaces);
    namespaces += count(range, Bytes(kWider, sizeof kWider - 1), kMostXmpNamespaces);
    return namespaces <= kMostXmpNamespaces && packetBytes(range) <= kMostXmpBytes;
}

std::uint32_t be32(const unsigned char* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// A PNG's XMP lies in its text chunks: an iTXt keyed "XML:com.adobe.xmp",
// or a tEXt or zTXt keyed "Raw profile type xmp" (hex digits).
bool pngWithinLimits(const unsigned char* data, std::size_t size) {
    std::size_t at = 8;
    std::size_t packets = 0;
    while (size - at >= 12) {
        const std::size_t length = be32(data + at);
        const Bytes type(reinterpret_cast<const char*>(data + at + 4), 4);
        if (length > size - at - 12) return true;  // cut: exiv2 stops here too
        const Bytes body(reinterpret_cast<const char*>(data + at + 8), length);
        if (type == "iTXt" || type == "tEXt" || type == "zTXt") {
            const Bytes key = body.substr(0, body.find('\0'));
            const bool itxtXmp = type == "iTXt" && key == "XML:com.adobe.xmp";
            if (itxtXmp && body.size() > key.size() + 1 && body[key.size() + 1] == 0) {
                if (!rangeWithinLimits(body)) return false;
                packets += body.size();
            } else if (itxtXmp || key.substr(0, 20) == "Raw profile type xmp") {
                if (body.size() > kMostPackedXmpBytes) return false;
                packets += body.size();
            }
            if (packets > kMostXmpBytes) return false;
        }
        if (type == "IEND") break;
        at += length + 12;
    }
    return true;
}

// A TIFF's XMP is the XMLPacket tag (700) of its first directory.
bool tiffWithinLimits(const unsigned char* data, std::size_t size) {
    const bool little = data[0] == 'I';
    auto u16 = [&](std::size_t at) -> std::uint32_t {
        return little ? std::uint32_t(data[at]) | std::uint32_t(data[at + 1]) << 8
                      : std::uint32_t(data[at]) << 8 | data[at + 1];
    };
    auto u32 = [&](std::size_t at) -> std::uint32_t {
        return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2);
    };
    const std::size_t ifd = u32(4);
    if (ifd > size || size - ifd < 2) return true;
    const std::size_t entries = u16(ifd);
    for (std::size_t i = 0; i < entries; ++i) {
        const std::size_t entry = ifd + 2 + 12 * i;
        if (entry > size || size - entry < 12) break;
        if (u16(entry) != 700) continue;
        const std::size_t bytes = u32(entry + 4);  // BYTE or UNDEFINED: one each
        if (bytes <= 4) return true;
        const std::size_t offset = u32(entry + 8);
        if (offset > size) return true;
        const std::size_t inFile = bytes < size - offset ? bytes : size - offset;
        return rangeWithinLimits(Bytes(reinterpret_cast<const char*>(data + offset), inFile));
    }
    return true;
}

}  // namespace

bool xmpWithinLimits(const unsigned char* data, std::size_t size) {
    if (data == nullptr || size == 0) return true;
    if (size >= 8 && std::memcmp(data, "\x89PNG\r\n\x1A\n", 8) == 0)
        return pngWithinLimits(data, size);
    if (size >= 8 && (std::memcmp(data, "II*\0", 4) == 0 || std::memcmp(data, "MM\0*", 4) == 0))
        return tiffWithinLimits(data, size);
    return rangeWithinLimits(Bytes(reinterpret_cast<const char*>(data), size));
}
