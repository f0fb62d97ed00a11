/*
 * Judges a picture file by the signature at its start and, for JPEG and PNG, by an end marker near
 * its finish. pictureDamageOf reads both ends from the descriptor and hands them to pictureDamage,
 * which works on the bytes and length alone; damageReason puts the verdict into words. Nothing is
 * kept between calls, and pread leaves the descriptor's own offset where it was.
 */
#include "platform/system/picturebytes.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

// The length test must come first: substr throws when `at` lies past the end. "WEBP" at 8 thus
// needs at least 12 bytes.
bool startsWith(std::string_view bytes, std::string_view prefix, std::size_t at = 0) {
    return bytes.size() >= at + prefix.size() && bytes.substr(at, prefix.size()) == prefix;
}

enum class Format { Unknown, Jpeg, Png, Other };

// The formats the printer decodes, by their signatures.
Format formatOf(std::string_view head) {
    using namespace std::string_view_literals;
    if (startsWith(head, "\xFF\xD8\xFF"sv)) return Format::Jpeg;
    if (startsWith(head, "\x89PNG\r\n\x1A\n"sv)) return Format::Png;
    // The sv suffix keeps the zero bytes inside a signature. Without it the last one here would
    // end at its first byte, become an empty prefix and match every file.
    if (startsWith(head, "GIF87a"sv) || startsWith(head, "GIF89a"sv) || startsWith(head, "BM"sv) ||
        startsWith(head, "II*\0"sv) || startsWith(head, "MM\0*"sv) ||
        (startsWith(head, "RIFF"sv) && startsWith(head, "WEBP"sv, 8)) ||
        startsWith(head, "ftyp"sv, 4) ||  // HEIF, AVIF
        startsWith(head, "\xFF\x0A"sv) || startsWith(head, "\0\0\0\x0CJXL "sv))
        return Format::Other;
    return Format::Unknown;
}

// pread may give fewer bytes than asked, so the loop goes on from `done`; 0 means the file ended
// before `size` bytes.
bool readAll(int fd, char* into, std::size_t size, off_t at) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, into + done, size - done, at + off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

}  // namespace

PictureDamage pictureDamage(std::string_view head, std::string_view tail, long long size) {
    using namespace std::string_view_literals;
    if (size <= 0) return PictureDamage::Empty;
    switch (formatOf(head)) {
        case Format::Unknown:
            return PictureDamage::NotAPicture;
        case Format::Jpeg:
            // Past the headers a marker's 0xFF is never followed by 0xD9
            // but at the end: a JPEG without it in its last bytes stops
            // short (cameras may pad or append a little after it).
            return tail.find("\xFF\xD9"sv) == std::string_view::npos ? PictureDamage::CutShort
                                                                     : PictureDamage::None;
        case Format::Png:
            return tail.find("IEND"sv) == std::string_view::npos ? PictureDamage::CutShort
                                                                 : PictureDamage::None;
        // No end is looked for in these: the signature alone decides.
        case Format::Other:
            break;
    }
    return PictureDamage::None;
}

PictureDamage pictureDamageOf(int fd, long long size) {
    if (size <= 0) return PictureDamage::Empty;
    const std::size_t headSize =
        std::size_t(size) < kPictureHeadBytes ? std::size_t(size) : kPictureHeadBytes;
    // The ends may overlap: 100 bytes give a head of 64 and a tail of all 100, while 10000 bytes
    // give a tail starting at 5904.
    const std::size_t tailSize =
        std::size_t(size) < kPictureTailBytes ? std::size_t(size) : kPictureTailBytes;
    std::string head(headSize, '\0'), tail(tailSize, '\0');
    // A file that shrank after `size` was taken also lands here, as its tail then comes up short.
    if (!readAll(fd, head.data(), headSize, 0) ||
        !readAll(fd, tail.data(), tailSize, off_t(size - (long long)tailSize)))
        return PictureDamage::None;
    return pictureDamage(head, tail, size);
}

const char* damageReason(PictureDamage damage) {
    switch (damage) {
        case PictureDamage::Empty:
            return "it is empty";
        case PictureDamage::NotAPicture:
            return "it is not a picture";
        case PictureDamage::CutShort:
            return "it is cut short (its end is missing)";
        case PictureDamage::None:
            break;
    }
    return "";
}
