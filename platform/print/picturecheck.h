// Why a picture prints, or prints as a placeholder: what the printer found
// when it opened the file, before a pixel was decoded.
#pragma once

enum class PictureCheck {
    Ok,
    Missing,      // no file of that name
    Unreadable,   // it exists but cannot be opened for reading
    NotRegular,   // a folder, device, FIFO or socket
    TooLarge,     // more pixels than the limit
    TooCostly,    // its decoder would need more memory than one picture may take
    Undecodable,  // not a picture libvips reads, or damaged
    Empty,        // no bytes at all
    CutShort,     // a JPEG or PNG whose end is missing: half a picture
};

// The pixel limit unless one is chosen: 256 megapixels. A few bytes of PNG
// can claim 10^10 pixels; a picture above the limit is never decoded.
constexpr long long kDefaultMaxPixels = 256LL * 1000 * 1000;

// The memory the decodings under way share unless a budget is chosen:
// 48 MiB. A picture whose decoder needs more decodes alone.
constexpr long long kDefaultDecodeBudget = 48LL << 20;

// The most one picture's decoder may need unless a limit is chosen:
// 128 MiB, what a 12-megapixel HEIC or a 40-megapixel progressive JPEG
// takes. A picture that would need more is never decoded.
constexpr long long kDefaultDecodeLimit = 128LL << 20;

// The most bytes of a picture file read whole into memory (album serve
// hands a picture to the browser as it is): 256 MiB, more than any
// camera's picture; a larger file, or a device that never ends, is refused.
constexpr long long kDefaultMaxPictureBytes = 256LL << 20;
