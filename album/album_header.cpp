// The 70-byte header at the start of an album file: filling it for a new
// album, writing it, and the rule by which a file is accepted.
#include <cstddef>
#include <cstring>

#include "album/album.h"
#include "frame/frame.h"
#include "platform/system/istream.h"

namespace {

constexpr std::size_t kHeaderSize = sizeof(TAlbumHeader);
// Only this much of a signature counts; the last character may differ.
constexpr std::size_t kSignatureCompared = 21;

static_assert(offsetof(TAlbumHeader, signature) == 0);
static_assert(offsetof(TAlbumHeader, notice) == 22);
static_assert(offsetof(TAlbumHeader, version) == 54);
static_assert(offsetof(TAlbumHeader, formatLevel) == 56);
static_assert(offsetof(TAlbumHeader, reserved1) == 58);
static_assert(offsetof(TAlbumHeader, reserved2) == 60);
static_assert(offsetof(TAlbumHeader, reserved3) == 62);
static_assert(offsetof(TAlbumHeader, reserved4) == 66);

// The numbers are little-endian in the file whatever the host's order, so
// the block is encoded and decoded byte by byte.
void putU16(unsigned char* at, std::uint16_t v) {
    at[0] = static_cast<unsigned char>(v);
    at[1] = static_cast<unsigned char>(v >> 8);
}
void putU32(unsigned char* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(v >> (8 * i));
}
std::uint16_t getU16(const unsigned char* at) {
    return static_cast<std::uint16_t>(at[0] | at[1] << 8);
}
std::uint32_t getU32(const unsigned char* at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | at[i];
    return v;
}

void encode(const TAlbumHeader& h, unsigned char* out) {
    std::memcpy(out + offsetof(TAlbumHeader, signature), h.signature, sizeof h.signature);
    std::memcpy(out + offsetof(TAlbumHeader, notice), h.notice, sizeof h.notice);
    putU16(out + offsetof(TAlbumHeader, version), static_cast<std::uint16_t>(h.version));
    putU16(out + offsetof(TAlbumHeader, formatLevel), static_cast<std::uint16_t>(h.formatLevel));
    putU16(out + offsetof(TAlbumHeader, reserved1), h.reserved1);
    putU16(out + offsetof(TAlbumHeader, reserved2), h.reserved2);
    putU32(out + offsetof(TAlbumHeader, reserved3), h.reserved3);
    putU32(out + offsetof(TAlbumHeader, reserved4), h.reserved4);
}

void decode(const unsigned char* in, TAlbumHeader& h) {
    std::memcpy(h.signature, in + offsetof(TAlbumHeader, signature), sizeof h.signature);
    std::memcpy(h.notice, in + offsetof(TAlbumHeader, notice), sizeof h.notice);
    h.version = static_cast<std::int16_t>(getU16(in + offsetof(TAlbumHeader, version)));
    h.formatLevel = static_cast<std::int16_t>(getU16(in + offsetof(TAlbumHeader, formatLevel)));
    h.reserved1 = getU16(in + offsetof(TAlbumHeader, reserved1));
    h.reserved2 = getU16(in + offsetof(TAlbumHeader, reserved2));
    h.reserved3 = getU32(in + offsetof(TAlbumHeader, reserved3));
    h.reserved4 = getU32(in + offsetof(TAlbumHeader, reserved4));
}

// Copies the signature and then the notice over the header. The signature
// fills its field exactly, so its NUL lands on the notice's first byte and
// is overwritten by the notice: the copies go through the header as one
// block for that reason.
void refreshTexts(TAlbumHeader& h) {
    char* block = reinterpret_cast<char*>(&h);
    copyText(block + offsetof(TAlbumHeader, signature), kTextSignature,
             static_cast<int>(sizeof h.signature));
    copyText(block + offsetof(TAlbumHeader, notice), kTextNotice,
             static_cast<int>(sizeof h.notice));
}

bool signatureIs(const TAlbumHeader& h, int textId) {
    const char* text = loadText(textId);
    // The stored text is at least as long as the compared part; a shorter
    // one can only differ.
    if (std::strlen(text) < kSignatureCompared) return false;
    return std::memcmp(h.signature, text, kSignatureCompared) == 0;
}

}  // namespace

void TAlbum::initHeader() {
    refreshTexts(header);
    header.version = kHeaderVersion;
    header.formatLevel = kFormatLevel;
    header.reserved1 = 0;
    header.reserved2 = 0;
    header.reserved3 = 0;
    header.reserved4 = 0;
}

int TAlbum::writeHeader(IStream& stream) {
    unsigned char block[kHeaderSize];
    encode(header, block);
    stream.write(block, sizeof block);
    return stream.bad();
}

int TAlbum::readHeader(IStream& stream, unsigned /*headerArg*/) {
    unsigned char block[kHeaderSize] = {};
    stream.read(block, sizeof block);
    decode(block, header);
    if (stream.bad()) return kAlbumReadFailed;

    int result = kAlbumOk;
    if (header.formatLevel < kFormatLevel) result = kAlbumOldFormat;
    // A file without an album's signature is no album of any format, so
    // this answer comes before the level's: a picture or a program whose
    // bytes at the level's place happen to be small is not an old album.
    if (!signatureIs(header, kTextSignature) && !signatureIs(header, kTextSignatureV101) &&
        !signatureIs(header, kTextSignatureV100))
        result = kAlbumBadSignature;
    refreshTexts(header);
    return result;
}
