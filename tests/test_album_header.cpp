// The 70-byte album header: its bytes, and which files it lets through.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "album/album.h"
#include "frame/frame.h"
#include "platform/system/istream.h"
#include "support/temp_dir.h"

namespace {

// Nineteen characters and three spaces make each text 22 bytes, the full width of the signature
// field, so it can be compared with raw header bytes without trimming.
const std::string kCurrent = "Zembrik Album v1.02   ";
const std::string kV101 = "Zembrik Album v1.01   ";
const std::string kV100 = "Zembrik Album v1.00   ";

// The low byte goes first whatever the byte order of the machine: 0x1234 gives the bytes 34 12.
std::string le16(std::uint16_t v) {
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}
// The low half goes first, and the cast drops the upper half from it: 0xDEADBEEF becomes EF BE AD
// DE.
std::string le32(std::uint32_t v) {
    return le16(static_cast<std::uint16_t>(v)) + le16(static_cast<std::uint16_t>(v >> 16));
}

// A header block built by hand, byte by byte, as another writer would.
std::string headerBlock(const std::string& signature, std::uint16_t formatLevel,
                        std::uint16_t version = 26, std::uint16_t r1 = 0, std::uint16_t r2 = 0,
                        std::uint32_t r3 = 0, std::uint32_t r4 = 0) {
    std::string block = signature;
    // Every later field depends on this fixed width: "junk" gets 18 spaces behind it, and a
    // signature longer than 22 would be cut. Without it the numbers would land at the wrong
    // offsets.
    block.resize(22, ' ');
    // The notice takes bytes 22 to 53, its NUL included. The filler letters differ from the real
    // notice, so a test can tell whether the album has refreshed it.
    block += std::string(31, 'n') + '\0';
    // The numbers start at byte 54: version 54, level 56, the 16-bit reserved fields at 58 and 60,
    // the 32-bit ones at 62 and 66. That ends the block at 22 + 32 + 8 + 8 = 70 bytes.
    block += le16(version) + le16(formatLevel) + le16(r1) + le16(r2) + le32(r3) + le32(r4);
    return block;
}

// The length must be given, because the 22 characters fill the field and leave no room for a NUL;
// a string built from the pointer alone would run on into the notice.
std::string signatureOf(const TAlbumHeader& h) {
    return std::string(h.signature, sizeof h.signature);
}

class AlbumHeader : public ::testing::Test {
protected:
    TempDir dir{"header"};

    // Reads `bytes` as an album file's start with a fresh album's readHeader.
    int readBack(TAlbum& album, const std::string& bytes) {
        const std::string file = dir.writeFile("h.alb", bytes);
        IStream stream;
        stream.open(file.c_str(), kOpenReadOnly);
        // This check does not end the call, since gtest's fatal ASSERT macros need a function that
        // returns void and this one returns the read code.
        EXPECT_FALSE(stream.fail());
        return album.readHeader(stream, 0);
    }
};

TEST_F(AlbumHeader, NewAlbumWritesTheSeventyBytesOfItsHeader) {
    TAlbum album(nullptr, nullptr);
    const std::string file = dir.file("new.alb");
    {
        IStream stream;
        stream.open(file.c_str(), kOpenCreate);
        ASSERT_FALSE(stream.fail());
        EXPECT_EQ(album.writeHeader(stream), 0);
        // Closing here and testing the stream again catches a write that fails only at the close,
        // and lets the file be read back complete below.
        stream.close();
        ASSERT_FALSE(stream.fail());
    }
    const std::string bytes = TempDir::readFile(file);
    ASSERT_EQ(bytes.size(), 70u);

    const std::string notice = loadText(kTextNotice);
    ASSERT_EQ(notice.size(), 31u);
    EXPECT_EQ(bytes.substr(0, 22), kCurrent);
    EXPECT_EQ(bytes.substr(22, 31), notice);
    EXPECT_EQ(bytes[53], '\0');
    // 0x1A is version 26 and 0x0E below is level 14, both low byte first. The explicit length 2 is
    // needed because the literal's own NUL would otherwise end the string early.
    EXPECT_EQ(bytes.substr(54, 2), std::string("\x1A\x00", 2));
    EXPECT_EQ(bytes.substr(56, 2), std::string("\x0E\x00", 2));
    EXPECT_EQ(bytes.substr(58), std::string(12, '\0'));

    TAlbum reader(nullptr, nullptr);
    EXPECT_EQ(readBack(reader, bytes), kAlbumOk);
    EXPECT_EQ(std::memcmp(&reader.getHeader(), &album.getHeader(), 70), 0);
}

struct AcceptanceCase {
    const char* name;
    std::string signature;
    // Given unsigned here but judged as a signed number: 0xFFFF counts as -1 and 0x8000 as -32768,
    // so both fall below the lowest accepted level, 14, while 300 passes.
    std::uint16_t formatLevel;
    int expected;
};

TEST_F(AlbumHeader, AcceptsTheThreeSignaturesAndRefusesOldFormatLevels) {
    // Index 21 is the 22nd character, which the comparison ignores, and index 20 is the last one
    // that counts. Changing one on each side of that border pins the compared length at 21.
    std::string current22 = kCurrent;
    current22[21] = 'X';
    std::string old22 = kV101;
    old22[21] = '\0';
    std::string current21 = kCurrent;
    current21[20] = 'X';
    std::string lower = kCurrent;
    lower[0] = 'z';

    const AcceptanceCase cases[] = {
        {"current", kCurrent, 14, kAlbumOk},
        {"v1.01", kV101, 14, kAlbumOk},
        {"v1.00", kV100, 14, kAlbumOk},
        {"v1.00 at a later level", kV100, 300, kAlbumOk},
        {"22nd character differs", current22, 14, kAlbumOk},
        {"older with NUL as 22nd character", old22, 14, kAlbumOk},
        {"21st character differs", current21, 14, kAlbumBadSignature},
        {"other letter case", lower, 14, kAlbumBadSignature},
        {"unknown signature", "Some Other File v9   ", 14, kAlbumBadSignature},
        {"level 13", kCurrent, 13, kAlbumOldFormat},
        {"level -1", kCurrent, 0xFFFF, kAlbumOldFormat},
        {"level 0x8000", kV100, 0x8000, kAlbumOldFormat},
        // Not an album at all, whatever the level's bytes say.
        {"unknown signature, level 13", "Some Other File v9   ", 13, kAlbumBadSignature},
        {"unknown signature, level 0", std::string(22, '\0'), 0, kAlbumBadSignature},
        {"unknown signature, level -1", "\xff\xd8\xff\xe0", 0xFFFF, kAlbumBadSignature},
    };
    const std::string notice = loadText(kTextNotice);
    for (const AcceptanceCase& c : cases) {
        SCOPED_TRACE(c.name);
        TAlbum album(nullptr, nullptr);
        // Each number differs from the others and from a new album's value, so a field that was
        // swapped, reset or read from the wrong offset shows up below.
        EXPECT_EQ(readBack(album, headerBlock(c.signature, c.formatLevel, 0x8001, 0x1234, 0xBEEF,
                                              0xDEADBEEF, 7)),
                  c.expected);
        const TAlbumHeader& h = album.getHeader();
        // Texts are refreshed whatever the verdict; the numbers stay as read.
        EXPECT_EQ(signatureOf(h), kCurrent);
        EXPECT_EQ(std::string(h.notice), notice);
        EXPECT_EQ(static_cast<std::uint16_t>(h.formatLevel), c.formatLevel);
        EXPECT_EQ(static_cast<std::uint16_t>(h.version), 0x8001);
        // The unary plus passes a temporary value instead of a reference to the field. gtest's
        // macros take references, and a field such as reserved3 at offset 62 is not aligned for
        // its type.
        EXPECT_EQ(+h.reserved1, 0x1234);
        EXPECT_EQ(+h.reserved2, 0xBEEF);
        EXPECT_EQ(+h.reserved3, 0xDEADBEEFu);
        EXPECT_EQ(+h.reserved4, 7u);
    }
}

TEST_F(AlbumHeader, ShortHeaderIsAReadFailureAndKeepsWhatWasRead) {
    TAlbum album(nullptr, nullptr);
    // Thirty bytes hold the whole signature and eight bytes of the notice, so the read stops
    // before it reaches any of the numbers.
    const std::string partial = headerBlock(kV100, 14).substr(0, 30);
    EXPECT_EQ(readBack(album, partial), kAlbumReadFailed);
    // Not refreshed: the older signature read stays, the rest is zero.
    EXPECT_EQ(signatureOf(album.getHeader()), kV100);
    EXPECT_EQ(+album.getHeader().formatLevel, 0);

    TAlbum empty(nullptr, nullptr);
    EXPECT_EQ(readBack(empty, ""), kAlbumReadFailed);
}

TEST_F(AlbumHeader, OlderFileIsWrittenBackWithTheCurrentSignatureAndItsOwnNumbers) {
    TAlbum album(nullptr, nullptr);
    // Level 15 and version 99 differ from a new album's 14 and 26, so the rewritten file shows
    // that the numbers come from the file read and not from defaults.
    ASSERT_EQ(readBack(album, headerBlock(kV100, 15, 99, 1, 2, 3, 4)), kAlbumOk);
    const std::string file = dir.file("again.alb");
    {
        IStream stream;
        stream.open(file.c_str(), kOpenCreate);
        ASSERT_EQ(album.writeHeader(stream), 0);
    }
    std::string expected = headerBlock(kCurrent, 15, 99, 1, 2, 3, 4);
    const std::string notice = loadText(kTextNotice);
    expected.replace(22, 31, notice);
    EXPECT_EQ(TempDir::readFile(file), expected);
}

TEST_F(AlbumHeader, WritingToAStreamThatIsNotOpenReportsFailure) {
    TAlbum album(nullptr, nullptr);
    IStream closed;
    EXPECT_NE(album.writeHeader(closed), 0);
}

TEST_F(AlbumHeader, InitHeaderRestoresANewAlbumsHeader) {
    TAlbum album(nullptr, nullptr);
    TAlbum fresh(nullptr, nullptr);
    // A refused read still leaves its numbers in the header, as the acceptance cases show, so
    // initHeader has every number to undo here.
    ASSERT_EQ(readBack(album, headerBlock("junk", 3, 5, 6, 7, 8, 9)), kAlbumBadSignature);
    album.initHeader();
    EXPECT_EQ(std::memcmp(&album.getHeader(), &fresh.getHeader(), 70), 0);
    EXPECT_EQ(+album.getHeader().version, kHeaderVersion);
    EXPECT_EQ(+album.getHeader().formatLevel, kFormatLevel);
}

}  // namespace
