// The boxes of an ISO media file (HEIC, AVIF, MP4, QuickTime), checked
// before exiv2 reads it. exiv2 sizes its buffers by a box's own length: a
// box of a few bytes claiming four gigabytes had it allocate 64 MiB.
#pragma once

#include <cstddef>

// Whether `data` starts as an ISO media file does (a box of type "ftyp"
// or another the QuickTime reader takes, at offset 4).
bool looksLikeMediaBoxes(const unsigned char* data, std::size_t size);

// Whether every top-level box in the `size` bytes fits in what is left of
// them, the last one included (a length of 0 runs to the end). Never reads
// outside `size` bytes.
bool mediaBoxesWithinFile(const unsigned char* data, std::size_t size);
