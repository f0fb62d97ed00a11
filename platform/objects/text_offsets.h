// The dictionary's text lengths turned into offsets as they are read: the
// index of an album of a million pictures holds a million lengths, so many
// are read and summed in parts on the workers.
#pragma once

#include <cstdint>

class IStream;

// Reads `count` 32-bit little-endian lengths from `stream` and writes their
// running sums to offsets[1..count] (offsets[0] is 0); the stream then
// stands after them. False, with the stream failed, when the lengths do not
// add up to `bytes` exactly or could not be read.
bool readTextOffsets(IStream& stream, std::uint32_t count, std::uint32_t bytes,
                     std::uint32_t* offsets);
