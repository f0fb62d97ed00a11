/*
 * Identifies a file's content by hashing its two ends through one descriptor, with an fstat before
 * and after the reads so that a file altered in between is refused. The size from the first fstat
 * decides which parts are read, and the second must match it before anything is hashed. The date
 * does not come from the file: the caller passes it as text, and it is packed into an integer
 * whose fields sit at fixed bits. Packing, checking and unpacking share one set of field ranges,
 * so a date that packs also passes the check and unpacks to the same text.
 */
#include "platform/metadata/fingerprint.h"

#include <fcntl.h>
#include <nettle/sha2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

namespace {

// pread may return less than asked, so the loop goes on from where it stopped. End of file before
// `length` bytes is a failure; a length of 0 succeeds without reading.
bool readFully(int fd, unsigned char* buffer, std::uint64_t length, std::uint64_t at) {
    while (length > 0) {
        const ssize_t got = ::pread(fd, buffer, length, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        buffer += got;
        at += static_cast<std::uint64_t>(got);
        length -= static_cast<std::uint64_t>(got);
    }
    return true;
}

// The modification time is compared to the nanosecond, since a rewrite in place can leave size and
// inode as they were.
bool sameState(const struct stat& a, const struct stat& b) {
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ino == b.st_ino;
}

// Returns -1 unless all `count` characters are digits, so signs and spaces are refused.
int digitsAt(std::string_view text, std::size_t at, std::size_t count) {
    if (at + count > text.size()) return -1;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

struct Fields {
    int year, month, day, hour, minute, second;
};

Fields fieldsOf(std::uint64_t packed) {
    return {int(packed & 0xffff),     int(packed >> 16 & 0xff), int(packed >> 24 & 0xff),
            int(packed >> 32 & 0xff), int(packed >> 40 & 0xff), int(packed >> 48 & 0xff)};
}

// Hour, minute and second have no lower bound here, so packTaken tests them for -1 itself. The day
// is held to 31 whatever the month.
bool validFields(const Fields& f) {
    return f.year >= 1 && f.year <= 9999 && f.month >= 1 && f.month <= 12 && f.day >= 1 &&
           f.day <= 31 && f.hour <= 23 && f.minute <= 59 && f.second <= 60;
}

}  // namespace

const char* fingerprintFailure(FingerprintResult result) {
    switch (result) {
        case FingerprintResult::Ok:
            return "";
        case FingerprintResult::Missing:
            return "the file is missing";
        case FingerprintResult::NotRegular:
            return "not a regular file";
        case FingerprintResult::Empty:
            return "the file is empty";
        case FingerprintResult::Unreadable:
            return "the file could not be read";
        case FingerprintResult::Changed:
            return "the file changed while it was read";
    }
    return "";
}

FingerprintResult takeFingerprint(const char* path, std::string_view taken, TFingerprint& out) {
    out = TFingerprint{};
    if (path == nullptr || *path == '\0') return FingerprintResult::Missing;
    // O_NONBLOCK lets the open of a FIFO return without waiting for a writer; the S_ISREG test
    // then turns it away.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? FingerprintResult::Missing
                                                   : FingerprintResult::Unreadable;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat before;
    if (::fstat(fd, &before) != 0) return FingerprintResult::Unreadable;
    if (!S_ISREG(before.st_mode)) return FingerprintResult::NotRegular;
    const auto size = static_cast<std::uint64_t>(before.st_size);
    if (size == 0) return FingerprintResult::Empty;

    // The parts never overlap: 100000 bytes give a head of 65536 and a tail of the other 34464,
    // while 200000 give a tail starting at 134464.
    const std::uint64_t head = size < kFingerprintPart ? size : kFingerprintPart;
    const std::uint64_t rest = size - head;
    const std::uint64_t tail = rest < kFingerprintPart ? rest : kFingerprintPart;
    const std::unique_ptr<unsigned char[]> buffer(new unsigned char[head + tail + 1]);
    if (!readFully(fd, buffer.get(), head, 0) ||
        !readFully(fd, buffer.get() + head, tail, size - tail))
        return FingerprintResult::Unreadable;
    // One byte more than the size says: a file that grew is no longer the
    // file measured.
    unsigned char extra = 0;
    if (::pread(fd, &extra, 1, static_cast<off_t>(size)) != 0) return FingerprintResult::Changed;
    struct stat after;
    if (::fstat(fd, &after) != 0 || !sameState(before, after)) return FingerprintResult::Changed;

    sha256_ctx ctx;
    sha256_init(&ctx);
    sha256_update(&ctx, head + tail, buffer.get());
    unsigned char digest[SHA256_DIGEST_SIZE];
    sha256_digest(&ctx, sizeof digest, digest);
    out.size = size;
    for (std::size_t i = 0; i < out.hash.size(); ++i) out.hash[i] = digest[i];
    // A malformed date becomes 0 and does not fail the fingerprint.
    out.taken = packTaken(taken);
    return FingerprintResult::Ok;
}

// "2024-03-15 10:20:30" packs to 0x001E140A0F0307E8, seconds highest and year lowest. The length
// test comes first because the separators are indexed directly.
std::uint64_t packTaken(std::string_view taken) {
    if (taken.size() != 19 || taken[4] != '-' || taken[7] != '-' || taken[10] != ' ' ||
        taken[13] != ':' || taken[16] != ':')
        return 0;
    const Fields f{digitsAt(taken, 0, 4),  digitsAt(taken, 5, 2),  digitsAt(taken, 8, 2),
                   digitsAt(taken, 11, 2), digitsAt(taken, 14, 2), digitsAt(taken, 17, 2)};
    if (f.minute < 0 || f.second < 0 || f.hour < 0 || !validFields(f)) return 0;
    return std::uint64_t(f.year) | std::uint64_t(f.month) << 16 | std::uint64_t(f.day) << 24 |
           std::uint64_t(f.hour) << 32 | std::uint64_t(f.minute) << 40 |
           std::uint64_t(f.second) << 48;
}

// 0 is valid and means no date; otherwise the unused top byte must be 0.
bool validTaken(std::uint64_t packed) {
    return packed == 0 || (packed >> 56 == 0 && validFields(fieldsOf(packed)));
}

std::string unpackTaken(std::uint64_t packed) {
    if (packed == 0 || !validTaken(packed)) return {};
    const Fields f = fieldsOf(packed);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", f.year, f.month, f.day,
                  f.hour, f.minute, f.second);
    return text;
}

std::string hashText(const TFingerprint& fingerprint) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char b : fingerprint.hash) {
        text.push_back(kDigits[b >> 4]);
        text.push_back(kDigits[b & 15]);
    }
    return text;
}
