// How a picture file's own bytes show it damaged: empty, no picture at all,
// or cut short before its end. Told from its first and last bytes alone,
// so that adding a picture and printing it judge it alike without decoding.
#pragma once

#include <cstddef>
#include <string_view>

enum class PictureDamage {
    None,
    Empty,        // no bytes at all
    NotAPicture,  // it starts as no picture format does
    CutShort,     // a JPEG or PNG whose end is missing
};

// The bytes each end of a file that pictureDamage looks at.
constexpr std::size_t kPictureHeadBytes = 64;
constexpr std::size_t kPictureTailBytes = 4096;

// `head` is the file's first bytes (up to kPictureHeadBytes), `tail` its
// last (up to kPictureTailBytes), `size` its length.
PictureDamage pictureDamage(std::string_view head, std::string_view tail, long long size);

// Reads both ends of the open file `fd` of `size` bytes and judges them;
// None when they cannot be read (that is another fault than damage).
PictureDamage pictureDamageOf(int fd, long long size);

// "it is empty", "it is not a picture", "it is cut short (its end is
// missing)"; empty for None.
const char* damageReason(PictureDamage damage);
