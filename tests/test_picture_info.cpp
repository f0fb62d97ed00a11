// Picture metadata as cameras and other programs write it, read back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <exiv2/exiv2.hpp>
#include <filesystem>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "platform/metadata/box_limits.h"
#include "platform/metadata/info_reader.h"
#include "platform/metadata/info_reader_processes.h"
#include "platform/metadata/picture_info.h"
#include "platform/metadata/xmp_limits.h"
#include "support/temp_dir.h"
#include "support/test_pictures.h"

namespace {

// Tags to plant in a picture, as pairs of exiv2 key and value text. They are lists rather than
// maps so that their order is kept and a key may come twice, as the IPTC keywords do below.
struct Tags {
    std::vector<std::pair<std::string, std::string>> exif, xmp, iptc;
};

// A JPEG carrying the given tags, written with exiv2 as a photo manager
// would.
void writeTagged(const std::string& path, const Tags& tags, int width = 320, int height = 200) {
    // ASSERT_ macros return from the function they stand in, which is why this helper returns
    // void. A failure ends writeTagged() but not the test that called it.
    ASSERT_TRUE(writeTestPicture(path, width, height, 3));
    auto image = Exiv2::ImageFactory::open(path);
    ASSERT_NE(image.get(), nullptr);
    // Loads what the picture already carries, because writeMetadata() writes back the whole set
    // held in memory.
    image->readMetadata();
    // operator[] creates the tag when it is absent, so an EXIF key listed twice would keep its
    // last value only.
    for (const auto& [key, value] : tags.exif) image->exifData()[key] = value;
    for (const auto& [key, value] : tags.xmp) {
        // In XMP dc:subject is a bag of words, so the value goes in as an item of a bag and not as
        // plain text. add() copies the value, and the bag is freed at the end of this block.
        if (key == "Xmp.dc.subject") {
            Exiv2::Value::AutoPtr bag = Exiv2::Value::create(Exiv2::xmpBag);
            bag->read(value);
            image->xmpData().add(Exiv2::XmpKey(key), bag.get());
        } else {
            image->xmpData()[key] = value;
        }
    }
    // add() is used here instead of operator[] so that a repeatable dataset can occur more than
    // once: two Keywords entries both reach the file, where operator[] would overwrite the first.
    for (const auto& [key, value] : tags.iptc) {
        Exiv2::Value::AutoPtr v = Exiv2::Value::create(Exiv2::string);
        v->read(value);
        image->iptcData().add(Exiv2::IptcKey(key), v.get());
    }
    image->writeMetadata();
}

// Each case plants tags that must lose beside those that must win. In "exif" the XMP date of 2001
// gives way to EXIF's 2019. In "xmp" there is no EXIF date, so the XMP one counts, and its +01:00
// is dropped without shifting 14:15:16. In "iptc" a date without a time becomes midnight.
TEST(PictureInfo, EachSourceGivesDateTitleAndKeywordsInItsOrder) {
    TempDir dir{"picinfo"};
    struct Case {
        const char* name;
        Tags tags;
        std::string taken;
        TTakenSource source;
        std::string caption;
        // The keywords joined with a comma and a blank, XMP's before IPTC's: snow comes from XMP,
        // IPTC adds ski, and IPTC's own snow is dropped as a repeat.
        std::string keywords;
    };
    const std::vector<Case> cases = {
        {"exif",
         {{{"Exif.Photo.DateTimeOriginal", "2019:07:14 10:30:05"},
           {"Exif.Image.ImageDescription", "Harbour at dawn"}},
          {{"Xmp.xmp.CreateDate", "2001-01-01T00:00:00"}},
          {}},
         "2019-07-14 10:30:05",
         TTakenSource::Exif,
         "Harbour at dawn",
         ""},
        // XMP title wins over the description and EXIF's; keywords from
        // XMP and IPTC, each once.
        {"xmp",
         {{{"Exif.Image.ImageDescription", "old"}},
          {{"Xmp.dc.title", "Ski day"},
           {"Xmp.dc.description", "On the slope"},
           {"Xmp.exif.DateTimeOriginal", "2020-02-03T14:15:16+01:00"},
           {"Xmp.dc.subject", "snow"}},
          {{"Iptc.Application2.Keywords", "ski"}, {"Iptc.Application2.Keywords", "snow"}}},
         "2020-02-03 14:15:16",
         TTakenSource::Xmp,
         "Ski day",
         "snow, ski"},
        {"iptc",
         {{},
          {},
          {{"Iptc.Application2.DateCreated", "2018-05-06"},
           {"Iptc.Application2.Caption", "Garden"}}},
         "2018-05-06 00:00:00",
         TTakenSource::Iptc,
         "Garden",
         ""},
        // A clock never set is no date: the file's time stands in.
        {"unset",
         {{{"Exif.Photo.DateTimeOriginal", "0000:00:00 00:00:00"}}, {}, {}},
         "",
         TTakenSource::FileTime,
         "",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(std::string(c.name) + ".jpg");
        writeTagged(path, c.tags);
        // A new object for each case, so that a field the reader leaves alone cannot pass with the
        // value of the case before.
        TPictureInfo info;
        // A result of 1 means there was a file to look at, not that it was a picture: a text file
        // gives 1 too, while a missing file, a folder or a FIFO gives 0.
        ASSERT_EQ(readPictureInfo(path.c_str(), info), 1);
        EXPECT_TRUE(info.parsed);
        // The file of the unset case was written a moment ago, so its time changes from run to run
        // and only the source of the date can be checked.
        if (c.source != TTakenSource::FileTime) {
            EXPECT_EQ(info.taken, c.taken);
        }
        EXPECT_EQ(info.takenSource, c.source);
        EXPECT_EQ(info.captionText(), c.caption);
        EXPECT_EQ(info.joinedKeywords(), c.keywords);
        // The width and height that writeTagged() uses when it is given none.
        EXPECT_EQ(info.width, 320);
        EXPECT_EQ(info.height, 200);
    }
}

// EXIF numbers its orientations from 1 to 8. The cases take both ends of that range and one step
// beyond each: 9 and 0 are both reported as 0, which stands for no usable orientation.
TEST(PictureInfo, OrientationIsTakenOnlyWhenItIsOneOfTheEight) {
    TempDir dir{"orient"};
    const struct Case {
        const char* value;
        int orientation;
    } cases[] = {{"6", 6}, {"1", 1}, {"8", 8}, {"9", 0}, {"0", 0}};
    // Numbers the files, o0.jpg to o4.jpg, so that each case reads a picture of its own.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const std::string path = dir.file("o" + std::to_string(n++) + ".jpg");
        writeTagged(path, Tags{{{"Exif.Image.Orientation", c.value}}, {}, {}});
        TPictureInfo info;
        ASSERT_EQ(readPictureInfo(path.c_str(), info), 1);
        EXPECT_EQ(info.orientation, c.orientation);
    }
}

TEST(PictureInfo, FileTimeStandsInForAMissingDate) {
    TempDir dir{"picinfo"};
    const std::string path = dir.file("plain.jpg");
    ASSERT_TRUE(writeTestPicture(path, 64, 48, 1));
    // 2021-03-04 05:06:07 local time.
    std::tm when{};
    // std::tm counts years from 1900 and months from 0, so 121 is 2021 and 2 is March.
    when.tm_year = 121;
    when.tm_mon = 2;
    when.tm_mday = 4;
    when.tm_hour = 5;
    when.tm_min = 6;
    when.tm_sec = 7;
    // A negative value lets mktime() find out whether summer time applied on that day. The 0 left
    // by the initializer would claim that it did not, and the time could be an hour off in a zone
    // where March is summer.
    when.tm_isdst = -1;
    // utimensat() takes the access time first and the modification time second. Both get the same
    // value here.
    const timespec times[2] = {{std::mktime(&when), 0}, {std::mktime(&when), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    TPictureInfo info;
    ASSERT_EQ(readPictureInfo(path.c_str(), info), 1);
    // mktime() read the fields as local time and the reader gives local time back, so this text is
    // expected in whatever time zone the test runs.
    EXPECT_EQ(info.taken, "2021-03-04 05:06:07");
    EXPECT_EQ(info.takenSource, TTakenSource::FileTime);
    EXPECT_TRUE(info.captionText().empty());
}

TEST(PictureInfo, FilesThatAreNoPicturesNeitherHangNorThrow) {
    TempDir dir{"picinfo"};
    const std::string fifo = dir.file("pipe.jpg");
    // Opening a FIFO for reading normally waits until someone opens it for writing, which nobody
    // does here. A reader that opened it in the plain way would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    dir.writeFile("text.jpg", "no picture at all");
    dir.writeFile("empty.jpg", "");
    // A JPEG cut short in its EXIF block.
    const std::string whole = dir.file("whole.jpg");
    writeTagged(whole, {{{"Exif.Photo.DateTimeOriginal", "2019:07:14 10:30:05"}}, {}, {}});
    const std::string bytes = TempDir::readFile(whole);
    dir.writeFile("cut.jpg", bytes.substr(0, 40));

    // One object serves for all the reads below, so each read has to clear what the last one left.
    // The final check relies on it: the date must be empty straight after whole.jpg was read into
    // the same object.
    TPictureInfo info;
    EXPECT_EQ(readPictureInfo(fifo.c_str(), info), 0);
    // A device that never ends: reading it to its end, or sizing a buffer by what it yields, would
    // not finish.
    EXPECT_EQ(readPictureInfo("/dev/zero", info), 0);
    EXPECT_EQ(readPictureInfo(dir.file("missing.jpg").c_str(), info), 0);
    EXPECT_EQ(readPictureInfo(dir.path().c_str(), info), 0);
    // Only a file exiv2 knows as a picture is damaged; the others are no
    // pictures at all. None of them is dated, not even by its file's time.
    const struct {
        const char* name;
        // Kept apart from the fault, because a fault does not always mean damage: a text file and
        // an empty one have a fault but are not damaged pictures.
        bool damaged;
        PictureDamage fault;
    } cases[] = {{"text.jpg", false, PictureDamage::NotAPicture},
                 {"empty.jpg", false, PictureDamage::Empty},
                 {"cut.jpg", true, PictureDamage::CutShort}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(readPictureInfo(dir.file(c.name).c_str(), info), 1);
        EXPECT_EQ(info.takenSource, TTakenSource::None);
        EXPECT_EQ(info.taken, "");
        EXPECT_TRUE(info.keywords.empty());
        EXPECT_EQ(info.damaged, c.damaged);
        EXPECT_EQ(info.fault, c.fault);
        EXPECT_FALSE(info.parsed);
        // The call that takes just the file's time has to judge the bytes in the same way. It
        // returns 1 and reports the same fault, yet gives no date, so it cannot be used to date
        // what the full read left undated.
        ASSERT_EQ(readPictureFileTime(dir.file(c.name).c_str(), info), 1);
        EXPECT_EQ(info.taken, "");
        EXPECT_EQ(info.fault, c.fault);
    }
    ASSERT_EQ(readPictureInfo(whole.c_str(), info), 1);
    EXPECT_FALSE(info.damaged);
    EXPECT_EQ(info.fault, PictureDamage::None);
    // Cut after its headers, in the pixels, it still gives its tags but no
    // date: what is left of it is no record of when it was taken.
    dir.writeFile("cut-late.jpg", bytes.substr(0, bytes.size() - 2));
    // Two bytes fewer are enough: a JPEG ends with the marker 0xFF 0xD9, and without it the
    // picture counts as cut short although its headers are whole.
    ASSERT_EQ(readPictureInfo(dir.file("cut-late.jpg").c_str(), info), 1);
    EXPECT_EQ(info.fault, PictureDamage::CutShort);
    EXPECT_EQ(info.taken, "");
}

// An ISO media file's boxes are measured before exiv2 reads it: one that
// claims more than the file holds is refused unread, as hostile.
TEST(PictureInfo, MediaBoxesLongerThanTheFileAreRefusedUnread) {
    using namespace std::string_literals;
    // Sixteen bytes, as the length 0x10 says: four of length with the high byte first, four of
    // type, the brand heic and four zero bytes. The s suffix matters, since a plain literal turned
    // into a string would end at its first zero byte.
    const std::string ftyp = "\0\0\0\x10"s + "ftypheic" + "\0\0\0\0"s;
    // In this format a length of 0 means up to the end of the file, and 1 means that a 64-bit
    // length follows the type. The 0x12 below is 18: 4 + 4 + 8 bytes of head and the two bytes xy.
    // A length of 4 is refused because a box cannot be shorter than its own 8-byte head.
    const struct {
        const char* what;
        std::string bytes;
        bool within;
    } cases[] = {
        {"one whole box", ftyp, true},
        {"a last box to the end", ftyp + "\0\0\0\0mdat"s + "pixels", true},
        {"a 64-bit length that fits", ftyp + "\0\0\0\x01mdat"s + "\0\0\0\0\0\0\0\x12"s + "xy",
         true},
        {"a box past the end", ftyp + "\xff\xff\xff\xffmeta"s, false},
        {"a 64-bit length past the end",
         ftyp + "\0\0\0\x01mdat"s + "\x7f\xff\xff\xff\xff\xff\xff\xff"s, false},
        {"a length shorter than its head", ftyp + "\0\0\0\x04meta"s, false},
        {"a box cut in its head", ftyp + "\0\0"s, false},
        {"what the fuzzer found: a PNG's signature, then ftyp",
         "\x89PNGftyp"s + std::string(64, '\xff'), false},
    };
    TempDir dir{"picinfo"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto* bytes = reinterpret_cast<const unsigned char*>(c.bytes.data());
        // All of these have ftyp in bytes 4 to 7, the fuzzer's input too. There the first four
        // bytes of the PNG signature stand where the length belongs and read as 0x89504E47, over
        // two thousand million bytes in a file of 72.
        EXPECT_TRUE(looksLikeMediaBoxes(bytes, c.bytes.size()));
        EXPECT_EQ(mediaBoxesWithinFile(bytes, c.bytes.size()), c.within);
        // The cases that fit are bare boxes without a picture in them, so what a full read makes
        // of them is not settled here.
        if (c.within) continue;
        const std::string file = dir.writeFile("hostile.heic", c.bytes);
        TPictureInfo info;
        // A refused file still gives 1, because it was there and could be opened. The refusal
        // shows in damaged being set and parsed staying false.
        ASSERT_EQ(readPictureInfo(file.c_str(), info), 1);
        EXPECT_TRUE(info.damaged);
        EXPECT_FALSE(info.parsed);
    }
    // Bytes 4 to 7 of this head are 0x00, 0x10, J and F instead of ftyp, so a JPEG is not measured
    // as a row of boxes.
    const std::string jpeg = "\xff\xd8\xff\xe0\0\x10JFIF"s;
    EXPECT_FALSE(
        looksLikeMediaBoxes(reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size()));
}

// Both ends of a file tell whether it is a whole picture.
TEST(PictureBytes, EmptyNoPictureAndCutShortAreToldFromTheEnds) {
    using namespace std::string_literals;
    // This head and the PNG one are each 64 bytes: a signature and filler without meaning. The
    // verdict can therefore come only from the signature, the tail and the size.
    const std::string jpegHead = "\xFF\xD8\xFF\xE0"s + std::string(60, 'j');
    const std::string pngHead = "\x89PNG\r\n\x1A\n"s + std::string(56, 'p');
    // JPEG and PNG are judged by their end as well, the other kinds by their head alone, so an
    // empty tail is no fault for TIFF, WebP or HEIC. RIFF by itself is not enough: with WAVE in
    // bytes 8 to 11, where WebP has WEBP, the file is no picture.
    const struct {
        std::string head, tail;
        // The size of the whole file, which is mostly far more than head and tail together. What
        // lies between them is not passed to pictureDamage() at all.
        long long size;
        PictureDamage want;
    } cases[] = {
        {"", "", 0, PictureDamage::Empty},
        {"hello, world", "hello, world", 12, PictureDamage::NotAPicture},
        {jpegHead, "pixels\xFF\xD9"s, 5000, PictureDamage::None},
        // Padding and a camera's trailer after the end marker.
        {jpegHead, "\xFF\xD9"s + std::string(300, '\0'), 5000, PictureDamage::None},
        // Pixels with their stuffed 0xFF 0x00 and restart markers, no end.
        {jpegHead, "px\xFF\x00px\xFF\xD3px"s, 5000, PictureDamage::CutShort},
        {pngHead, "IDAT...\0\0\0\0IEND\xAE\x42\x60\x82"s, 900, PictureDamage::None},
        {pngHead, "IDAT...."s, 900, PictureDamage::CutShort},
        {"GIF89a....", "no trailer judged", 900, PictureDamage::None},
        {"II*\0...."s, "", 900, PictureDamage::None},
        {"RIFF\x10\0\0\0WEBPVP8 "s, "", 900, PictureDamage::None},
        {"\0\0\0\x18"
         "ftypheic"s,
         "", 900, PictureDamage::None},
        {"RIFF\x10\0\0\0WAVEfmt "s, "", 900, PictureDamage::NotAPicture},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.head.substr(0, 8));
        EXPECT_EQ(pictureDamage(c.head, c.tail, c.size), c.want);
    }
}

TEST(PictureInfo, DatesInTheFormsProgramsWrite) {
    // Missing seconds or a missing time are filled with zeros. A fraction and an offset are
    // dropped without being applied, so 10:30:05.250+02:00 stays 10:30:05. A month of 13, an hour
    // of 25 or separators of another kind give an empty text, not the nearest date that would fit.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"2019:07:14 10:30:05", "2019-07-14 10:30:05"},
        {"2019-07-14T10:30:05.250+02:00", "2019-07-14 10:30:05"},
        {"2019-07-14T10:30", "2019-07-14 10:30:00"},
        {"2019-07-14", "2019-07-14 00:00:00"},
        {"  2019:07:14 10:30:05\0", "2019-07-14 10:30:05"},
        {"0000:00:00 00:00:00", ""},
        {"2019:13:01 00:00:00", ""},
        {"2019:07:14 25:00:00", ""},
        {"2019/07/14", ""},
        {"July 2019", ""},
        {"", ""},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(normalizeTakenDate(text), expected) << text;
    }
}

// A megabyte of keywords, each three times: read in one pass, each once, and no
// more of them than their bound.
TEST(PictureInfo, AHugeKeywordListIsReadOnceEachUpToItsBound) {
    TempDir dir{"picinfo"};
    const std::string path = dir.file("many.png");
    // A PNG: a JPEG's XMP segment holds at most 64 KiB.
    dir.writeFile("many.png", pngClaiming(16, 16));
    auto image = Exiv2::ImageFactory::open(path);
    ASSERT_NE(image.get(), nullptr);
    image->readMetadata();
    Exiv2::Value::AutoPtr bag = Exiv2::Value::create(Exiv2::xmpBag);
    std::size_t listed = 0;
    // Runs through 60,000 different words three times, so the repeats of a word lie 60,000 items
    // apart. Comparing each word with its neighbour would not find them, and comparing it with all
    // the earlier ones would take far too long.
    for (int i = 0; i < 3 * 60000; ++i) {
        char word[16];
        std::snprintf(word, sizeof word, "kw%06d", i % 60000);
        bag->read(word);  // each read adds one item
        listed += std::strlen(word);
    }
    // Checks the test's own premise: 180,000 words of 8 bytes are 1,440,000 bytes, more than the
    // 1,048,576 of a megabyte. If the words were made shorter, this would stop the test from
    // passing on a small list.
    ASSERT_GT(listed, std::size_t(1) << 20);
    image->xmpData().add(Exiv2::XmpKey("Xmp.dc.subject"), bag.get());
    image->writeMetadata();

    TPictureInfo info;
    ASSERT_EQ(readPictureInfo(path.c_str(), info), 1);
    ASSERT_FALSE(info.keywords.empty());
    EXPECT_EQ(info.keywords.front(), "kw000000");
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < info.keywords.size(); ++i) {
        char word[32];
        // The words were numbered in the order they were added, so keyword i has to be word i. A
        // repeat, a gap or a changed order would all show here.
        std::snprintf(word, sizeof word, "kw%06zu", i);
        ASSERT_EQ(info.keywords[i], word) << "in the file's order, each once";
        bytes += info.keywords[i].size();
    }
    // With 8 bytes a word, 65,536 bytes are at most 8192 keywords out of the 60,000. The lower
    // limit, more than 61,440 bytes or 7680 keywords, shows that the list was filled almost to its
    // bound and not simply dropped for being long.
    EXPECT_LE(bytes, std::size_t(64) * 1024);
    EXPECT_GT(bytes, std::size_t(60) * 1024);
}

// A packet over the namespace or the size limit never reaches the parser
// (50,000 namespaces took it minutes): the picture is damaged, dated by its
// file, and read in no time; one at the limits is read.
TEST(PictureInfo, XmpOverItsLimitsIsRefusedBeforeItIsParsed) {
    TempDir dir{"xmp"};
    const int most = int(kMostXmpNamespaces);
    // The first two cases are one namespace apart, which fixes that the limit itself is still
    // allowed. The large packet goes over by size alone: its title has kMostXmpBytes letters, so
    // any markup around them takes it past the limit.
    const struct Case {
        const char* name;
        std::string bytes;
        bool refused;
    } cases[] = {
        {"at-most.png", pngWithXmp(xmpPacket("Within", most)), false},
        {"one-more.png", pngWithXmp(xmpPacket("Hostile", most + 1)), true},
        {"fifty-thousand.png", pngWithXmp(xmpPacket("Hostile", 50000)), true},
        {"large.png", pngWithXmp(xmpPacket(std::string(kMostXmpBytes, 'a'), 3)), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TPictureInfo info;
        // The path that writeFile() returns is a temporary, but it lives until the whole
        // expression ends, so the pointer from c_str() holds for the duration of the call.
        ASSERT_EQ(readPictureInfo(dir.writeFile(c.name, c.bytes).c_str(), info), 1);
        if (c.refused) {
            EXPECT_TRUE(info.damaged);
            EXPECT_FALSE(info.parsed);
            // Unlike a picture that is cut short, this one keeps its file's time as a date: the
            // picture is whole, and just its metadata was refused.
            EXPECT_EQ(info.takenSource, TTakenSource::FileTime);
            EXPECT_EQ(info.title, "");
        } else {
            EXPECT_TRUE(info.parsed);
            EXPECT_FALSE(info.damaged);
            // The title comes out of the packet itself, so it proves that a packet at the limit
            // was parsed and not silently passed over.
            EXPECT_EQ(info.title, "Within");
        }
    }
}

// Where the limits look: namespaces in any of the encodings the toolkit
// reads, a PNG's text chunks (compressed ones by their size), a TIFF's XMP
// tag and nowhere else in it.
TEST(PictureInfo, XmpLimitsCountWhereTheParserWouldRead) {
    // Repeats one declaration n times. The name is the same each time, so the limit has to count
    // declarations as they stand and not distinct prefixes.
    auto declarations = [](std::size_t n, const std::string& unit) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) out += unit;
        return out;
    };
    const std::string utf8 = "xmlns:a=\"u\" ";
    // UTF-16 with the low byte first: eight characters in 16 bytes. The length is given because
    // the constructor would otherwise stop at the first zero byte.
    const std::string utf16(std::string("x\0m\0l\0n\0s\0:\0a\0 \0", 16));
    // UTF-32 with the high byte first: six characters in 24 bytes. A blank follows the word here,
    // not a colon and a prefix, and it has to count as a declaration all the same.
    const std::string utf32 = std::string("\0\0\0x\0\0\0m\0\0\0l\0\0\0n\0\0\0s\0\0\0 ", 24);
    // A little-endian TIFF whose one directory entry, the XMP tag, points
    // at `packet`; `elsewhere` follows it, outside the tag.
    auto tiff = [](const std::string& packet, const std::string& elsewhere) {
        // Writes the low byte first, as the II at the start of a TIFF promises: le(700, 2) gives
        // 0xBC 0x02.
        auto le = [](std::uint32_t v, int bytes) {
            std::string out;
            for (int i = 0; i < bytes; ++i) out += char(v >> (8 * i));
            return out;
        };
        // Where the packet starts: after 8 bytes of header, 2 for the number of entries, 12 for
        // the one entry and 4 for the offset of the next directory, so at byte 26. It must follow
        // any change to the layout below.
        const std::uint32_t at = 8 + 2 + 12 + 4;
        // The header says that the directory is at byte 8, and the zero after the entry says that
        // no other follows. The entry starts at byte 10 with tag, type and length, so the packet's
        // offset lies in bytes 18 to 21. The last case overwrites those four to point far past the
        // end.
        return "II" + le(42, 2) + le(8, 4) + le(1, 2) + le(700, 2) + le(7, 2) +
               le(std::uint32_t(packet.size()), 4) + le(at, 4) + le(0, 4) + packet + elsewhere;
    };
    const std::size_t most = kMostXmpNamespaces;
    // PNG stores its chunk lengths with the high byte first, the opposite of the TIFF helper
    // above.
    auto be32 = [](std::uint32_t v) {
        return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    // The PNG text chunk goes in at byte 33, behind the 8-byte signature and the 25 bytes of the
    // IHDR chunk (length, type, 13 bytes of data, checksum). Its length counts the 8 bytes of
    // "Comment" with its closing zero and the declarations, but not the type or the four bytes
    // that fill the checksum's place.
    const struct Case {
        const char* what;
        std::string bytes;
        // The size limit is for one packet, not for the file: two short packets with kMostXmpBytes
        // blanks between them pass, while a packet that is opened and never closed fails when that
        // much follows it.
        bool within;
    } cases[] = {
        {"UTF-8 at the limit", declarations(most, utf8), true},
        {"UTF-8 over it", declarations(most + 1, utf8), false},
        {"UTF-16 over it", declarations(most + 1, utf16), false},
        {"UTF-32 over it", declarations(most + 1, utf32), false},
        {"an unclosed packet over the size", "<x:xmpmeta " + std::string(kMostXmpBytes, ' '),
         false},
        {"two packets within the size",
         "<x:xmpmeta></x:xmpmeta>" + std::string(kMostXmpBytes, ' ') + "<x:xmpmeta></x:xmpmeta>",
         true},
        {"PNG: a compressed packet over its size",
         pngWithXmp(std::string(kMostPackedXmpBytes + 1, 'z'), true), false},
        {"PNG: a compressed packet within it", pngWithXmp(std::string(1000, 'z'), true), true},
        {"PNG: over the limit in a text chunk that carries no XMP",
         pngClaiming(4, 4).insert(33, be32(std::uint32_t(8 + (most + 1) * utf8.size())) + "tEXt" +
                                          std::string("Comment\0", 8) +
                                          declarations(most + 1, utf8) + "CRC!"),
         true},
        {"TIFF: its XMP tag over the limit", tiff(declarations(most + 1, utf8), ""), false},
        {"TIFF: declarations outside its XMP tag",
         tiff("<x:xmpmeta/>", declarations(most + 1, utf8)), true},
        {"TIFF: its XMP tag past the end",
         tiff("<x:xmpmeta/>", "").replace(18, 4, "\xFF\xFF\xFF\x0F"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(
            xmpWithinLimits(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size()),
            c.within);
    }
}

TEST(PictureInfo, PoolKeepsTheOrderAndStopsWhenCancelled) {
    TempDir dir{"picinfo"};
    std::vector<std::string> paths;
    for (int i = 0; i < 24; ++i) {
        const std::string path = dir.file("p" + std::to_string(i) + ".jpg");
        char date[32];
        // Each picture gets a day of its own, the 1st to the 24th of July, so a result that landed
        // in another picture's slot would have the wrong date.
        std::snprintf(date, sizeof date, "2019:07:%02d 10:00:00", i + 1);
        writeTagged(path, {{{"Exif.Photo.DateTimeOriginal", date}}, {}, {}});
        paths.push_back(path);
    }
    // A path that cannot be read must still take up its slot. If it were left out, the results
    // would no longer match the paths by index.
    paths.push_back(dir.file("missing.jpg"));
    const std::vector<TPictureInfo> infos = readPictureInfos(paths, 4);
    ASSERT_EQ(infos.size(), paths.size());
    for (int i = 0; i < 24; ++i) {
        char date[32];
        std::snprintf(date, sizeof date, "2019-07-%02d 10:00:00", i + 1);
        EXPECT_EQ(infos[std::size_t(i)].taken, date);
    }
    EXPECT_EQ(infos.back().takenSource, TTakenSource::None);

    // Set before the call, so the pool finds itself cancelled at once and none of the pictures,
    // all of them dated, may come back with a date.
    std::atomic<bool> cancelled{true};
    for (const TPictureInfo& info : readPictureInfos(paths, 4, &cancelled)) {
        EXPECT_TRUE(info.taken.empty());
    }
    EXPECT_GE(pictureReaderThreads(), 1);
}

// --- Reading in worker processes ---

namespace fs = std::filesystem;
namespace pw = picture_workers;

// Compares what a reader finds in a picture. It leaves out timedOut, which the time limit test
// checks for itself. EXPECT_ is used throughout so that one run shows every field that differs.
void expectSameInfo(const TPictureInfo& got, const TPictureInfo& want) {
    EXPECT_EQ(got.taken, want.taken);
    EXPECT_EQ(got.takenSource, want.takenSource);
    EXPECT_EQ(got.title, want.title);
    EXPECT_EQ(got.description, want.description);
    EXPECT_EQ(got.keywords, want.keywords);
    EXPECT_EQ(got.width, want.width);
    EXPECT_EQ(got.height, want.height);
    EXPECT_EQ(got.orientation, want.orientation);
    EXPECT_EQ(got.parsed, want.parsed);
    EXPECT_EQ(got.damaged, want.damaged);
    EXPECT_EQ(got.fault, want.fault);
}

// No child of this process is left, running or unreaped.
void expectNoChildLeft(const std::vector<pid_t>& started) {
    int status = 0;
    // A call that succeeds leaves errno as it was, so an ECHILD from an earlier check could
    // otherwise be taken for the answer to this one.
    errno = 0;
    // With WNOHANG the call returns 0 while a child still runs and a pid for one that ended
    // unreaped. Only -1 with ECHILD means that there is no child at all. It asks about every child
    // of the process, so nothing else may have one when this is called.
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    // Signal 0 is not delivered and just asks whether the process exists. An ended process that
    // nobody waited for still exists, so this fails for a zombie as well.
    for (pid_t pid : started) EXPECT_NE(::kill(pid, 0), 0) << pid;
}

// The worker program, and stand-ins for it that fail on purpose
// (tests/info_worker_standin.cpp).
const pw::TWorkerProgram kWorker{ALBUM_INFO_WORKER_PROGRAM, {}};
pw::TWorkerProgram standIn(const char* mode) {
    return {ALBUM_INFO_WORKER_STANDIN, {mode}};
}

// Pictures of every kind a folder of photos may hold, and what is no
// picture: tagged from each source, untagged, damaged (the fuzz corpus and
// the inputs that once made it fail), text, empty, a FIFO, a folder and a
// missing file.
std::vector<std::string> mixedPaths(const TempDir& dir) {
    std::vector<std::string> paths;
    writeTagged(dir.file("exif.jpg"), {{{"Exif.Photo.DateTimeOriginal", "2019:07:14 10:30:05"},
                                        {"Exif.Image.Orientation", "6"},
                                        {"Exif.Image.ImageDescription", "Harbour at dawn"}},
                                       {},
                                       {}});
    // The title has letters outside ASCII and the picture a size of its own, so text that is
    // mangled or a width that is lost on the way between processes shows in the comparison.
    writeTagged(dir.file("xmp.jpg"),
                {{},
                 {{"Xmp.dc.title", "Ski day \xC3\xA9t\xC3\xA9"},
                  {"Xmp.dc.description", "On the slope"},
                  {"Xmp.exif.DateTimeOriginal", "2020-02-03T14:15:16+01:00"},
                  {"Xmp.dc.subject", "snow"}},
                 {{"Iptc.Application2.Keywords", "ski"}}},
                640, 480);
    writeTagged(dir.file("iptc.jpg"), {{}, {}, {{"Iptc.Application2.DateCreated", "2018-05-06"}}});
    writeTestPicture(dir.file("plain.jpg"), 32, 24, 2);
    // Made from exif.jpg, which has to be written before this.
    dir.writeFile("cut.jpg", TempDir::readFile(dir.file("exif.jpg")).substr(0, 40));
    dir.writeFile("text.jpg", "no picture at all");
    dir.writeFile("empty.jpg", "");
    ::mkfifo(dir.file("pipe.jpg").c_str(), 0600);
    // The tagged pictures must stay in front: the test with the held lock reads the first three of
    // this list over and over.
    for (const char* name : {"exif.jpg", "xmp.jpg", "iptc.jpg", "plain.jpg", "cut.jpg", "text.jpg",
                             "empty.jpg", "pipe.jpg", "missing.jpg"})
        paths.push_back(dir.file(name));
    paths.push_back(dir.path());
    // Found from the place of this source file, so the tests need the source tree when they run
    // and not just when they are built.
    const fs::path fuzz = fs::path(__FILE__).parent_path() / "fuzz";
    // directory_iterator promises no order and throws when a folder is missing. The order does not
    // matter, because results are compared index by index over one and the same list.
    for (const fs::path& folder : {fuzz / "corpus" / "metadata", fuzz / "regressions" / "metadata"})
        for (const auto& entry : fs::directory_iterator(folder)) paths.push_back(entry.path());
    return paths;
}

TEST(PictureWorkers, ProcessesReadWhatThreadsReadInTheOrderGiven) {
    TempDir dir{"workers"};
    const std::vector<std::string> kinds = mixedPaths(dir);
    std::vector<std::string> paths;
    // Adds the whole set again until the list is long enough for worker processes to be used. It
    // may overshoot, and a path that is listed twice must have its result in both slots.
    while (paths.size() < pw::kFewestPathsForProcesses) {
        for (const std::string& path : kinds) paths.push_back(path);
    }
    const std::vector<TPictureInfo> threads =
        readPictureInfos(paths, 0, nullptr, TPictureReaders::ThreadsOnly);
    ASSERT_EQ(threads.size(), paths.size());
    // The set holds each kind of result.
    int parsed = 0, damaged = 0, unread = 0, keywords = 0;
    // A bool adds 0 or 1. Without these counts, two readers that both found nothing would agree on
    // everything and the comparison below would prove little.
    for (const TPictureInfo& info : threads) {
        parsed += info.parsed;
        damaged += info.damaged;
        unread += info.takenSource == TTakenSource::None;
        keywords += !info.keywords.empty();
    }
    EXPECT_GT(parsed, 0);
    EXPECT_GT(damaged, 0);
    EXPECT_GT(unread, 0);
    EXPECT_GT(keywords, 0);

    // One empty result for each path, made before the call: results go into the slot with the
    // index of their path, in whatever order the workers finish.
    std::vector<TPictureInfo> processes(paths.size());
    std::vector<pid_t> started;
    ASSERT_TRUE(pw::readInProcesses(paths, processes, 3, nullptr, kWorker, &started));
    // Exactly three, because no worker died and none had to be replaced, not even on the damaged
    // files.
    EXPECT_EQ(started.size(), 3u);
    expectNoChildLeft(started);
    // What `album add` calls: processes when there is more than one core.
    const std::vector<TPictureInfo> defaults = readPictureInfos(paths);
    ASSERT_EQ(defaults.size(), paths.size());
    expectNoChildLeft({});
    for (std::size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i]);
        expectSameInfo(processes[i], threads[i]);
        expectSameInfo(defaults[i], threads[i]);
    }
}

// `count` pictures dated by their index; those at `marked` have `mark` in
// their names, which the stand-ins look for.
std::vector<std::string> datedPictures(const TempDir& dir, std::size_t count,
                                       const std::vector<std::size_t>& marked, const char* mark) {
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < count; ++i) {
        // The file's name alone carries the mark. The picture under it is sound, so the real
        // reader, run in threads, gives the result that the others are compared with.
        const bool hit = std::find(marked.begin(), marked.end(), i) != marked.end();
        const std::string path = dir.file((hit ? mark : "p") + std::to_string(i) + ".jpg");
        char date[32];
        // The remainder keeps the minutes between 00 and 59: picture 17 is dated 10:17, and
        // picture 60 has the same date as picture 0.
        std::snprintf(date, sizeof date, "2019:07:14 10:%02zu:00", i % 60);
        writeTagged(path, {{{"Exif.Photo.DateTimeOriginal", date}}, {}, {}});
        paths.push_back(path);
    }
    return paths;
}

// What is expected of a picture whose worker was lost on it: nothing is known of its tags, so its
// file's time is used. The date itself is not compared, as it is the moment the test wrote the
// file.
void expectDamagedByItsFileTime(const TPictureInfo& info) {
    EXPECT_TRUE(info.damaged);
    EXPECT_FALSE(info.parsed);
    EXPECT_EQ(info.takenSource, TTakenSource::FileTime);
    EXPECT_FALSE(info.taken.empty());
}

TEST(PictureWorkers, AWorkerDyingOnAPictureCostsThatPictureOnly) {
    TempDir dir{"workers"};
    // Spread over the list, with 17 and 18 side by side, so that two losses can come one right
    // after the other.
    const std::vector<std::size_t> bombs = {2, 17, 18, 40};
    const std::vector<std::string> paths = datedPictures(dir, 60, bombs, "bomb");
    const std::vector<TPictureInfo> whole =
        readPictureInfos(paths, 0, nullptr, TPictureReaders::ThreadsOnly);
    const struct Case {
        const char* name;
        const char* mode;
        int processes;
        std::size_t lost;  // the pictures their workers died on
        bool onBombs;      // ... which are the bombs
    } cases[] = {
        {"a few pictures crash their workers", "die-on-bomb", 3, bombs.size(), true},
        {"a few pictures make their workers exit", "exit-on-bomb", 3, bombs.size(), true},
        // Each worker dies on its first picture and is replaced while it
        // may be; the parent reads the rest itself.
        {"every worker dies", "die", 2, 2 + pw::kMostReplacements, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TPictureInfo> infos(paths.size());
        std::vector<pid_t> started;
        ASSERT_TRUE(
            pw::readInProcesses(paths, infos, c.processes, nullptr, standIn(c.mode), &started));
        expectNoChildLeft(started);
        EXPECT_GE(started.size(), std::size_t(c.processes));
        // A loss brings at most one new worker: with three processes and four bombs between 3 and
        // 7 are started. It is an upper bound because a loss need not lead to a replacement, for
        // instance when nothing is left to read.
        EXPECT_LE(started.size(), std::size_t(c.processes) + c.lost);
        std::size_t lost = 0;
        for (std::size_t i = 0; i < paths.size(); ++i) {
            SCOPED_TRACE(i);
            // A picture is either lost or read in full: whatever is not marked as damaged has to
            // equal what the threads read, including pictures that were waiting behind a lost one.
            if (!infos[i].damaged) {
                expectSameInfo(infos[i], whole[i]);
                EXPECT_EQ(infos[i].takenSource, TTakenSource::Exif);
                continue;
            }
            ++lost;
            // When every worker dies on its first picture, which pictures are lost depends on
            // timing, so only their number is checked.
            if (c.onBombs) {
                EXPECT_NE(std::find(bombs.begin(), bombs.end(), i), bombs.end());
            }
            expectDamagedByItsFileTime(infos[i]);
        }
        // For "die" this is the two first workers and every replacement allowed, each losing one
        // picture. A higher count would mean that a death also cost pictures the worker had not
        // begun.
        EXPECT_EQ(lost, c.lost);
    }
}

// A worker that hangs on a picture, or is stopped, holds nobody up past the
// time limit: it is killed and replaced, the picture it claimed is taken
// without metadata (timed out), and every other picture is read.
TEST(PictureWorkers, AWorkerOverTheTimeLimitIsKilledAndReplaced) {
    TempDir dir{"workers"};
    const std::vector<std::size_t> slow = {3, 30, 31};
    const std::vector<std::string> paths = datedPictures(dir, 80, slow, "slow");
    const std::vector<TPictureInfo> whole =
        readPictureInfos(paths, 0, nullptr, TPictureReaders::ThreadsOnly);
    const struct Case {
        const char* mode;
        std::size_t timedOut;
    } cases[] = {
        {"hang-on-slow", slow.size()},
        {"stop-on-slow", slow.size()},
        // Stopped before its first claim: no picture is its fault; when no
        // replacement is left, the parent reads them all.
        {"stop-at-once", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        pw::TWorkerProgram program = standIn(c.mode);
        // Short, so that the test does not wait long for each hang, but still ample for reading
        // one small picture. On a limit too tight for the machine, sound pictures would time out
        // as well.
        program.timeLimit = std::chrono::milliseconds(200);
        std::vector<TPictureInfo> infos(paths.size());
        std::vector<pid_t> started;
        ASSERT_TRUE(pw::readInProcesses(paths, infos, 2, nullptr, program, &started));
        expectNoChildLeft(started);
        std::size_t timedOut = 0;
        for (std::size_t i = 0; i < paths.size(); ++i) {
            SCOPED_TRACE(paths[i]);
            // The blame follows the claim that a worker sends before it reads. Pictures it was
            // given but had not claimed are read by someone else, so at most the slow ones may
            // time out. For "stop-at-once" that means none, and all 80 must equal the threads'
            // results.
            if (infos[i].timedOut) {
                ++timedOut;
                EXPECT_NE(std::find(slow.begin(), slow.end(), i), slow.end());
                expectDamagedByItsFileTime(infos[i]);
            } else {
                expectSameInfo(infos[i], whole[i]);
                EXPECT_EQ(infos[i].takenSource, TTakenSource::Exif);
            }
        }
        EXPECT_EQ(timedOut, c.timedOut);
    }
}

TEST(PictureWorkers, CancellingKillsAndReapsEveryWorker) {
    TempDir dir{"workers"};
    std::vector<std::string> paths;
    for (int i = 0; i < 8; ++i) paths.push_back(dir.writeFile("t" + std::to_string(i), "text"));
    std::atomic<bool> cancel{false};
    // The flag has to change while readInProcesses() is waiting, so it is set from another thread.
    // The delay gives the workers time to start first.
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        cancel = true;
    });
    std::vector<TPictureInfo> infos(paths.size());
    std::vector<pid_t> started;
    const bool ran = pw::readInProcesses(paths, infos, 3, &cancel, standIn("hang"), &started);
    // Joined before the first ASSERT_: that macro returns from the test when it fails, and
    // destroying a thread that is still joinable ends the whole program.
    canceller.join();
    // A cancelled run still counts as one that ran. False is kept for workers that could not be
    // started, where the caller has to read the pictures in another way.
    ASSERT_TRUE(ran);
    EXPECT_EQ(started.size(), 3u);
    expectNoChildLeft(started);
    for (const TPictureInfo& info : infos) {
        EXPECT_TRUE(info.taken.empty());
        EXPECT_FALSE(info.damaged) << "a picture cancelled is not damaged";
    }
}

// A lock one of the host's threads holds the whole time, and how many
// children of this process ran host code after a fork while it was held
// (counted in a page the children share with the test).
std::mutex heldByAThread;
// Null outside the test below, which makes the fork handler do nothing. A handler given to
// pthread_atfork() cannot be taken back, so it stays for the rest of the program.
std::atomic<int>* forkedWhileHeld = nullptr;

TEST(PictureWorkers, WorkersStartSafelyWhileOtherThreadsHoldLocks) {
    TempDir dir{"workers"};
    const std::vector<std::string> kinds = mixedPaths(dir);
    std::vector<std::string> paths;
    while (paths.size() < pw::kFewestPathsForProcesses) {
        for (const std::string& path : kinds) paths.push_back(path);
    }
    const std::vector<TPictureInfo> want =
        readPictureInfos(paths, 0, nullptr, TPictureReaders::ThreadsOnly);

    // MAP_SHARED is what makes the count arrive: in a private page a child would add to its own
    // copy and the test would always see 0.
    void* page = ::mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    forkedWhileHeld = new (page) std::atomic<int>(0);
    // A forked child would find the lock held by a thread it does not have,
    // as it would malloc's or the XMP toolkit's: it would wait forever.
    static std::once_flag registered;
    // Once for the whole program, since every registration adds another handler and a repeated
    // test would then count each fork more than once.
    std::call_once(registered, [] {
        ::pthread_atfork(nullptr, nullptr, [] {
            if (forkedWhileHeld == nullptr) return;
            // Runs in the child, right after a fork. It uses try_lock() because lock() would wait
            // for a thread that exists only in the parent.
            if (heldByAThread.try_lock()) {
                heldByAThread.unlock();
            } else {
                forkedWhileHeld->fetch_add(1);
            }
        });
    });
    std::atomic<bool> stop{false};
    // Tells when the lock is really held. Without waiting for it, the workers could be started
    // before the holder had run, and the test would pass without having tried anything.
    std::atomic<bool> holding{false};
    // One thread holds the lock and reads pictures with exiv2 meanwhile,
    // another allocates.
    std::thread holder([&] {
        // Held until the thread ends, so across both reads below. The loop keeps exiv2 busy for
        // the same time.
        const std::lock_guard<std::mutex> hold(heldByAThread);
        holding = true;
        TPictureInfo info;
        while (!stop)
            for (std::size_t i = 0; i < 3 && !stop; ++i) readPictureInfo(kinds[i].c_str(), info);
    });
    volatile std::size_t churned = 0;
    std::thread allocator([&] {
        while (!stop) {
            // Strings of 4096 bytes do not fit inside the string object, so each round takes and
            // frees heap memory and keeps malloc's own locks in use.
            std::vector<std::string> churn(64, std::string(4096, 'x'));
            churned = churn.size();
        }
    });
    while (!holding) std::this_thread::yield();

    std::vector<TPictureInfo> infos(paths.size());
    std::vector<pid_t> started;
    // The outcome is stored and checked only after the threads have been joined. An ASSERT_ here
    // would leave the test with both still running.
    const bool ran = pw::readInProcesses(paths, infos, 3, nullptr, kWorker, &started);
    const std::vector<TPictureInfo> defaults = readPictureInfos(paths);
    stop = true;
    holder.join();
    allocator.join();
    const int forked = forkedWhileHeld->load();
    // Reset before the page is unmapped, and after the count was read from it: a later fork would
    // otherwise send the handler to memory that is gone.
    forkedWhileHeld = nullptr;
    ::munmap(page, sizeof(std::atomic<int>));

    ASSERT_TRUE(ran);
    EXPECT_EQ(started.size(), 3u);
    expectNoChildLeft(started);
    EXPECT_EQ(forked, 0) << "a worker was forked, not spawned";
    ASSERT_EQ(defaults.size(), paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i]);
        expectSameInfo(infos[i], want[i]);
        expectSameInfo(defaults[i], want[i]);
    }
}

TEST(PictureWorkers, AWorkerThatCannotStartLeavesTheReadToThreads) {
    TempDir dir{"workers"};
    const std::vector<std::string> kinds = mixedPaths(dir);
    std::vector<std::string> paths;
    while (paths.size() < pw::kFewestPathsForProcesses) {
        for (const std::string& path : kinds) paths.push_back(path);
    }
    const std::vector<TPictureInfo> threads =
        readPictureInfos(paths, 0, nullptr, TPictureReaders::ThreadsOnly);
    const std::string script = dir.writeFile("worker", "#!/bin/sh\nexit 0\n");
    // The first three cannot be run at all. The last three do run, but none of them opens with the
    // greeting that a worker of this build sends: one says nothing, cat can only repeat what it is
    // sent, and one greets as another version.
    const struct Case {
        const char* name;
        pw::TWorkerProgram program;
    } cases[] = {
        {"missing", {dir.file("no-such-worker"), {}}},
        {"a folder", {dir.path(), {}}},
        {"not executable", {script, {}}},
        {"ends without a word", {"/bin/true", {}}},
        {"no worker of ours", {"/bin/cat", {}}},
        {"of another build", standIn("old-version")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TPictureInfo> infos(paths.size());
        std::vector<pid_t> started;
        // False means that no worker was usable and no result was filled in. That is why the slots
        // must still be empty and undamaged: the caller then reads the whole list in threads.
        EXPECT_FALSE(pw::readInProcesses(paths, infos, 3, nullptr, c.program, &started));
        expectNoChildLeft(started);
        for (const TPictureInfo& info : infos) {
            EXPECT_TRUE(info.taken.empty());
            EXPECT_FALSE(info.damaged);
        }
        if (!c.program.arguments.empty()) continue;
        setPictureInfoWorker(c.program.path.c_str());
        const std::vector<TPictureInfo> read = readPictureInfos(paths);
        // The choice holds for the whole process, so it is taken back before anything is checked.
        // A failed ASSERT_ then cannot leave a useless worker to the tests that follow.
        setPictureInfoWorker(nullptr);
        expectNoChildLeft({});
        ASSERT_EQ(read.size(), paths.size());
        for (std::size_t i = 0; i < paths.size(); ++i) {
            SCOPED_TRACE(paths[i]);
            expectSameInfo(read[i], threads[i]);
        }
    }
}

TEST(PictureWorkers, TheWorkerIsTheChosenOneElseTheNamedElseTheOneBesideTheProgram) {
    const char* before = std::getenv("ALBUM_INFO_WORKER");
    // Copied at once, because the calls that change the environment may invalidate the text
    // getenv() points to.
    const std::string saved = before != nullptr ? before : "";
    ::unsetenv("ALBUM_INFO_WORKER");
    setPictureInfoWorker(nullptr);
    // The tests are built beside the worker, as the album command is.
    const std::string beside = pictureInfoWorker();
    ASSERT_FALSE(beside.empty());
    // Compared as canonical paths, since the two may spell the same file differently or reach it
    // through a link.
    EXPECT_EQ(fs::canonical(beside), fs::canonical(ALBUM_INFO_WORKER_PROGRAM));
    ::setenv("ALBUM_INFO_WORKER", "", 1);
    EXPECT_EQ(pictureInfoWorker(), beside) << "an empty name names nothing";
    ::setenv("ALBUM_INFO_WORKER", "/named/worker", 1);
    EXPECT_EQ(pictureInfoWorker(), "/named/worker");
    setPictureInfoWorker("/chosen/worker");
    EXPECT_EQ(pictureInfoWorker(), "/chosen/worker");
    setPictureInfoWorker(nullptr);
    // Passing null takes back the choice alone. The name in the environment was covered by it, not
    // erased, and counts again.
    EXPECT_EQ(pictureInfoWorker(), "/named/worker");
    // A variable that was not set is removed again, not set to an empty text, so the environment
    // ends as it began.
    if (before != nullptr) {
        ::setenv("ALBUM_INFO_WORKER", saved.c_str(), 1);
    } else {
        ::unsetenv("ALBUM_INFO_WORKER");
    }
}

TEST(PictureWorkers, AnswersOutOfTheRulesAreRefused) {
    TempDir dir{"workers"};
    const std::size_t marked = 5;
    const struct Case {
        const char* mark;
        bool damaged;  // the marked picture's, else read again by the parent
    } cases[] = {
        // A body that does not hold together costs its picture only.
        {"spoil", true},
        // A length past every bound: the worker is stopped, its picture lost.
        {"overlong", true},
        // A claim of a picture not asked: every worker that takes it is
        // stopped before it claims, and the parent reads it.
        {"stray", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mark);
        const std::vector<std::string> paths =
            datedPictures(dir, 40, {marked}, (std::string(c.mark) + "-").c_str());
        const std::vector<TPictureInfo> whole =
            readPictureInfos(paths, 0, nullptr, TPictureReaders::ThreadsOnly);
        std::vector<TPictureInfo> infos(paths.size());
        std::vector<pid_t> started;
        ASSERT_TRUE(pw::readInProcesses(paths, infos, 3, nullptr, standIn("spoil"), &started));
        expectNoChildLeft(started);
        for (std::size_t i = 0; i < paths.size(); ++i) {
            SCOPED_TRACE(i);
            // For "stray" the marked picture is held to the threads' result like the others, as no
            // worker ever claimed it and the parent can still read it.
            if (i == marked && c.damaged) {
                expectDamagedByItsFileTime(infos[i]);
            } else {
                expectSameInfo(infos[i], whole[i]);
            }
        }
    }
}

// What the worker program writes and how it ends when given `input`.
struct WorkerRun {
    // The raw status from waitpid(). WIFEXITED() is false for -1, so a worker that could not be
    // started fails the check instead of passing for one that exited with 0.
    int status = -1;
    std::string output;
};

WorkerRun runWorker(const std::string& input) {
    WorkerRun run;
    int in[2], out[2];
    // Close-on-exec keeps the parent's pipe ends out of the worker. If the worker inherited the
    // writing end of its own input, it would never see that input end. The copies made by dup2
    // below lose the flag, so its standard input and output stay open.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::string program = ALBUM_INFO_WORKER_PROGRAM;
    char* argv[] = {program.data(), nullptr};
    // An empty environment, so the worker's behaviour cannot hang on a variable set where the
    // tests run.
    char* envp[] = {nullptr};
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    if (failed == 0) {
        // Small enough for the pipe: the worker may answer after it.
        EXPECT_EQ(::write(in[1], input.data(), input.size()), ssize_t(input.size()));
    }
    ::close(in[1]);
    char chunk[4096];
    // Ends when the last writing end of the pipe is closed. The parent closed its own copy above
    // for that reason; otherwise this would wait for ever after the worker had gone.
    for (ssize_t n; (n = ::read(out[0], chunk, sizeof chunk)) > 0;) run.output.append(chunk, n);
    ::close(out[0]);
    // Waits only after all output was read: a worker blocked on a full pipe could not exit, and
    // each side would wait for the other.
    if (failed == 0) ::waitpid(pid, &run.status, 0);
    return run;
}

TEST(PictureWorkers, TheWorkerRefusesDamagedRequests) {
    TempDir dir{"workers"};
    const std::string picture = dir.file("dated.jpg");
    writeTagged(picture, {{{"Exif.Photo.DateTimeOriginal", "2019:07:14 10:30:05"}}, {}, {}});
    std::string request;
    ASSERT_TRUE(pw::appendRequest(request, 7, picture));
    // A refused path must also leave the buffer as it was, since everything below takes it to be
    // exactly one request, for index 7.
    EXPECT_FALSE(pw::appendRequest(request, 8, std::string(pw::kMostPathBytes + 1, 'a')))
        << "a path open() cannot take is not sent";
    // Every cut of a request is incomplete, never more.
    for (std::size_t cut = 0; cut < request.size(); ++cut) {
        std::uint64_t index = 0;
        std::string path;
        std::size_t used = 0;
        ASSERT_EQ(pw::decodeRequest(std::string_view(request).substr(0, cut), index, path, used),
                  pw::TDecoded::Incomplete)
            << cut;
    }
    // The length stands at byte 9, after one byte of tag and eight of index. Only that field is
    // changed, so the path behind it no longer matches it.
    auto lengthTo = [&](std::uint32_t length) {
        std::string bytes = request;
        std::memcpy(bytes.data() + 9, &length, sizeof length);
        return bytes;
    };
    // Adds enough letters for the path to be as long as it claims. The refusal then comes from the
    // bound, and not from bytes that are missing.
    const std::string overBound =
        lengthTo(std::uint32_t(pw::kMostPathBytes + 1)) + std::string(pw::kMostPathBytes, 'a');
    const struct Case {
        const char* name;
        std::string input;
        // 0 when the input ends between two requests, 1 when it ends inside one or breaks the
        // rules.
        int exitCode;
        bool answered;  // picture 7 is claimed and read
    } cases[] = {
        {"a request, then the end", request, 0, true},
        {"nothing", "", 0, false},
        {"an unknown message", "X" + request, 1, false},
        {"a path past every bound", lengthTo(0xFFFFFFFFu), 1, false},
        {"a path past open()'s bound", overBound, 1, false},
        {"a request cut short", request.substr(0, request.size() - 1), 1, false},
        {"damage after a request", request + "\x01\x02", 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // In the last case the sound request has to be answered although damage follows it:
        // requests are handled one by one, and the worker ends only when it meets the bad bytes.
        const WorkerRun run = runWorker(c.input);
        ASSERT_TRUE(WIFEXITED(run.status)) << "ended by a signal or not at all: " << run.status;
        EXPECT_EQ(WEXITSTATUS(run.status), c.exitCode);
        std::string_view rest = run.output;
        std::vector<pw::TDecoded> kinds;
        TPictureInfo read;
        for (;;) {
            std::uint64_t index = 0;
            TPictureInfo info;
            std::size_t used = 0;
            const pw::TDecoded got = pw::decodeMessage(rest, index, info, used);
            if (got == pw::TDecoded::Incomplete || got == pw::TDecoded::Corrupt) break;
            // A greeting belongs to no picture and has no index, so only the other messages are
            // checked for the 7 of the request.
            if (got != pw::TDecoded::Hello) {
                EXPECT_EQ(index, 7u);
            }
            if (got == pw::TDecoded::Info) read = info;
            kinds.push_back(got);
            rest.remove_prefix(used);
        }
        // The loop also stops at a broken or half-written message. Nothing may be left over, so
        // this rules out both.
        EXPECT_TRUE(rest.empty());
        // The greeting comes first and does not depend on the input: it is expected even when the
        // worker is given nothing or is sent nonsense.
        std::vector<pw::TDecoded> want = {pw::TDecoded::Hello};
        if (c.answered) {
            want.push_back(pw::TDecoded::Claim);
            want.push_back(pw::TDecoded::Info);
            EXPECT_EQ(read.taken, "2019-07-14 10:30:05");
        }
        EXPECT_EQ(kinds, want);
    }
}

TEST(PictureWorkers, MessagesSurviveCutsAndDamage) {
    TPictureInfo full;
    full.taken = "2019-07-14 10:30:05";
    full.takenSource = TTakenSource::Xmp;
    full.title = "Ski day \xC3\xA9t\xC3\xA9";
    full.description = "On the slope";
    // The empty keyword at the end must come back too, so the format has to keep the number of
    // keywords and not just their text.
    full.keywords = {"snow", "ski", ""};
    full.width = 640;
    full.height = 480;
    full.orientation = 6;
    full.parsed = true;
    TPictureInfo damaged;
    damaged.damaged = true;
    damaged.takenSource = TTakenSource::FileTime;
    damaged.taken = "2021-03-04 05:06:07";
    // A title past its bound is cut at a character's start.
    TPictureInfo huge;
    // The single a shifts the two-byte letters to odd positions, so that a cut at the bound would
    // split one. With a bound of 8, a and three letters make 7 bytes, and the eighth would be half
    // a letter; the title is therefore expected one byte short of its bound.
    huge.title = "a";
    while (huge.title.size() <= kMostTextBytes) huge.title += "\xC3\xA9";

    std::string stream;
    std::vector<std::size_t> ends;  // where each message ends
    auto mark = [&] { ends.push_back(stream.size()); };
    pw::appendClaim(stream, 0);
    mark();
    pw::appendInfo(stream, 0, full);
    mark();
    pw::appendClaim(stream, 1);
    mark();
    pw::appendInfo(stream, 1, damaged);
    mark();
    pw::appendInfo(stream, 7, huge);
    mark();
    // The end of the first four messages. The fifth carries the huge title, and trying each of its
    // bytes would take too long.
    const std::size_t small = ends[3];

    // Every cut gives the whole messages before it, then Incomplete.
    for (std::size_t cut = 0; cut <= stream.size(); cut = cut < small + 64 ? cut + 1 : cut + 4099) {
        // Every cut is tried through the small messages and 64 bytes into the large one, which
        // covers its head and first fields. After that only every 4099th is.
        std::string_view rest(stream.data(), std::min(cut, stream.size()));
        std::size_t whole = 0;
        for (;;) {
            std::uint64_t index = 0;
            TPictureInfo info;
            std::size_t used = 0;
            const pw::TDecoded got = pw::decodeMessage(rest, index, info, used);
            if (got == pw::TDecoded::Incomplete) break;
            // A message that is merely cut must never look broken: on a pipe the rest may still be
            // on its way, and the reader has to keep what it has and wait.
            ASSERT_TRUE(got == pw::TDecoded::Claim || got == pw::TDecoded::Info) << cut;
            rest.remove_prefix(used);
            ++whole;
        }
        std::size_t expected = 0;
        while (expected < ends.size() && ends[expected] <= cut) ++expected;
        ASSERT_EQ(whole, expected) << cut;
    }
    // The messages read back.
    {
        std::string_view rest = stream;
        const struct {
            pw::TDecoded kind;
            std::uint64_t index;
            const TPictureInfo* info;
        } want[] = {{pw::TDecoded::Claim, 0, nullptr},
                    {pw::TDecoded::Info, 0, &full},
                    {pw::TDecoded::Claim, 1, nullptr},
                    {pw::TDecoded::Info, 1, &damaged},
                    {pw::TDecoded::Info, 7, nullptr}};
        for (const auto& w : want) {
            // A value that no message uses. Starting from 0 would hide a decoder that forgets to
            // set the index, since two of the messages are for picture 0.
            std::uint64_t index = 99;
            TPictureInfo info;
            std::size_t used = 0;
            ASSERT_EQ(pw::decodeMessage(rest, index, info, used), w.kind);
            EXPECT_EQ(index, w.index);
            if (w.info != nullptr) expectSameInfo(info, *w.info);
            if (w.index == 7) {
                EXPECT_EQ(info.title.size(), kMostTextBytes - 1);
                EXPECT_EQ(info.title, huge.title.substr(0, kMostTextBytes - 1));
            }
            rest.remove_prefix(used);
        }
        EXPECT_TRUE(rest.empty());
    }
    // Damage at telling places: the stream stops (Corrupt) or the picture
    // is damaged and the next message is still read.
    const std::size_t body = 1 + 8 + 4;
    const struct Damage {
        const char* name;
        std::size_t at;  // in the info message
        std::string bytes;
        // Corrupt when the tag or the body's length is wrong, because then the start of the next
        // message is unknown. Unreadable when the fault is inside the body, whose length still
        // tells where it ends.
        pw::TDecoded got;
    } damages[] = {
        {"unknown tag", 0, "X", pw::TDecoded::Corrupt},
        {"body past the bound", 9, "\xFF\xFF\xFF\xFF", pw::TDecoded::Corrupt},
        {"taken source", body + 0, "\x09", pw::TDecoded::Unreadable},
        {"flags", body + 1, "\x80", pw::TDecoded::Unreadable},
        {"orientation", body + 2, "\x09", pw::TDecoded::Unreadable},
        {"negative width", body + 3, "\xFF\xFF\xFF\xFF", pw::TDecoded::Unreadable},
        {"date past the body", body + 11, std::string("\xFF\xFF\x00\x00", 4),
         pw::TDecoded::Unreadable},
        {"date past its bound", body + 11, std::string("\x40\x00\x00\x00", 4),
         pw::TDecoded::Unreadable},
    };
    // The second message of the stream, the full info for picture 0, which lies between the first
    // two ends.
    const std::string info = stream.substr(ends[0], ends[1] - ends[0]);
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        std::string bytes = info;
        bytes.replace(d.at, d.bytes.size(), d.bytes);
        // A sound message behind the damaged one, to show whether the reader can go on from there.
        pw::appendClaim(bytes, 3);
        std::uint64_t index = 0;
        TPictureInfo got;
        std::size_t used = 0;
        ASSERT_EQ(pw::decodeMessage(bytes, index, got, used), d.got);
        if (d.got != pw::TDecoded::Unreadable) continue;
        EXPECT_EQ(index, 0u);
        // An unreadable body must not leave half of itself behind: the fields decoded before the
        // fault are dropped, and the result is an empty info that is marked as damaged.
        expectSameInfo(got, [] {
            TPictureInfo empty;
            empty.damaged = true;
            return empty;
        }());
        // The whole message has to count as used although its body was refused. Otherwise the next
        // read would start in the middle of it.
        ASSERT_EQ(used, info.size());
        EXPECT_EQ(pw::decodeMessage(std::string_view(bytes).substr(used), index, got, used),
                  pw::TDecoded::Claim);
        EXPECT_EQ(index, 3u);
    }
    // Any byte of the small messages spoiled: something bounded, never
    // more than was given.
    for (std::size_t at = 0; at < small; ++at) {
        // Flips the lowest bit, the highest bit or all eight. On a length byte that means slightly
        // off, far off, or something quite different.
        for (unsigned char flip : {0x01, 0x80, 0xFF}) {
            std::string bytes = stream.substr(0, small);
            bytes[at] = char(bytes[at] ^ flip);
            std::string_view rest = bytes;
            for (;;) {
                std::uint64_t index = 0;
                TPictureInfo got;
                std::size_t used = 0;
                const pw::TDecoded kind = pw::decodeMessage(rest, index, got, used);
                if (kind == pw::TDecoded::Incomplete || kind == pw::TDecoded::Corrupt) break;
                // Each step has to use up at least one byte, or this loop would never end. Using
                // more than there is would be undefined behaviour in remove_prefix() below.
                ASSERT_GT(used, 0u);
                ASSERT_LE(used, rest.size());
                EXPECT_LE(got.title.size(), kMostTextBytes);
                EXPECT_LE(got.keywords.size(), kMostKeywordBytes);
                rest.remove_prefix(used);
            }
        }
    }
}

}  // namespace
