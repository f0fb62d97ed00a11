// The 70-byte header at the start of every album file.
#pragma once

#include <cstdint>

#pragma pack(push, 1)
struct TAlbumHeader {
    char signature[22];  // no NUL of its own
    char notice[32];     // 31 characters, blank-padded, and a NUL
    std::int16_t version;
    std::int16_t formatLevel;
    std::uint16_t reserved1;
    std::uint16_t reserved2;
    std::uint32_t reserved3;
    std::uint32_t reserved4;
};
#pragma pack(pop)
static_assert(sizeof(TAlbumHeader) == 70, "the album header is 70 bytes");

constexpr std::int16_t kHeaderVersion = 26;
constexpr std::int16_t kFormatLevel = 14;
