// Limits on the XMP packets of a picture, checked before exiv2 parses them.
// Adobe's XMP toolkit, which exiv2 parses XMP with, takes time quadratic in
// the namespaces a packet declares: a packet of 50,000 took minutes. Real
// packets declare a few dozen and hold a few kilobytes.
#pragma once

#include <cstddef>

constexpr std::size_t kMostXmpNamespaces = 1000;
constexpr std::size_t kMostXmpBytes = 8u << 20;
// XMP that PNG carries compressed (or hex-encoded) is not unpacked to be
// counted: such a chunk larger than this is refused whole.
constexpr std::size_t kMostPackedXmpBytes = 64u << 10;

// Whether the XMP packets in the picture file's bytes stay within the
// limits: at most kMostXmpNamespaces namespace declarations and
// kMostXmpBytes of packets. Looks where exiv2 finds XMP in a PNG (its text
// chunks) and a TIFF (the XMP tag of its first directory), and anywhere in
// the bytes of other kinds; never reads outside `size` bytes.
bool xmpWithinLimits(const unsigned char* data, std::size_t size);
