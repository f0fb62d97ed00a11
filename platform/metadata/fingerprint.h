// What a picture file's content is, in a few bytes: its size, a hash of its
// first and last 64 KiB (all of it when smaller) and the date its camera
// wrote. Two files with equal fingerprints hold the same picture, whatever
// their names; finding a renamed file needs no more than its size to
// narrow the candidates and one hash of each same-sized one.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// The part hashed at each end of a file.
constexpr std::uint64_t kFingerprintPart = 64 * 1024;

struct TFingerprint {
    std::uint64_t size = 0;
    // The first 16 bytes of the SHA-256 of the parts.
    std::array<unsigned char, 16> hash{};
    // The EXIF date taken, packed (packTaken); 0 when the file has none.
    std::uint64_t taken = 0;

    bool operator==(const TFingerprint&) const = default;
    // The same content: size and hash equal, and the dates too where both
    // files have one (an album may have been filled without reading dates).
    bool sameContent(const TFingerprint& other) const {
        return size == other.size && hash == other.hash &&
               (taken == 0 || other.taken == 0 || taken == other.taken);
    }
};

// An empty file gets none: all empty files are alike, and none holds a
// picture.
enum class FingerprintResult { Ok, Missing, NotRegular, Empty, Unreadable, Changed };
// Why a file has no fingerprint, for sentences ("not a regular file").
const char* fingerprintFailure(FingerprintResult result);

// Takes the fingerprint of `path`, with `taken` (as TPictureInfo::taken
// writes it; empty for none) as its date. Never blocks on a FIFO or a
// device; a file that changes while it is read is Changed.
FingerprintResult takeFingerprint(const char* path, std::string_view taken, TFingerprint& out);

// "YYYY-MM-DD HH:MM:SS" as the 8 bytes the album file stores: year (u16),
// month, day, hour, minute, second, 0; 0 for an empty or malformed text.
std::uint64_t packTaken(std::string_view taken);
std::string unpackTaken(std::uint64_t packed);
// Whether a stored date is one packTaken can make (a damaged file may
// hold anything).
bool validTaken(std::uint64_t packed);

// The hash as lower-case hexadecimal.
std::string hashText(const TFingerprint& fingerprint);
