// Picture metadata as cameras and other programs write it, read back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <exiv2/exiv2.hpp>
#include <string>
#include <vector>

#include "platform/metadata/info_reader.h"
#include "platform/metadata/picture_info.h"
#include "support/temp_dir.h"
#include "support/test_pictures.h"

namespace {

struct Tags {
    std::vector<std::pair<std::string, std::string>> exif, xmp, iptc;
};

// A JPEG carrying the given tags, written with exiv2 as a photo manager
// would.
void writeTagged(const std::string& path, const Tags& tags, int width = 320, int height = 200) {
    ASSERT_TRUE(writeTestPicture(path, width, height, 3));
    auto image = Exiv2::ImageFactory::open(path);
    ASSERT_NE(image.get(), nullptr);
    image->readMetadata();
    for (const auto& [key, value] : tags.exif) image->exifData()[key] = value;
    for (const auto& [key, value] : tags.xmp) {
        if (key == "Xmp.dc.subject") {
            Exiv2::Value::AutoPtr bag = Exiv2::Value::create(Exiv2::xmpBag);
            bag->read(value);
            image->xmpData().add(Exiv2::XmpKey(key), bag.get());
        } else {
            image->xmpData()[key] = value;
        }
    }
    for (const auto& [key, value] : tags.iptc) {
        Exiv2::Value::AutoPtr v = Exiv2::Value::create(Exiv2::string);
        v->read(value);
        image->iptcData().add(Exiv2::IptcKey(key), v.get());
    }
    image->writeMetadata();
}

TEST(PictureInfo, EachSourceGivesDateTitleAndKeywordsInItsOrder) {
    TempDir dir{"picinfo"};
    struct Case {
        const char* name;
        Tags tags;
        std::string taken;
        TTakenSource source;
        std::string caption;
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
        TPictureInfo info;
        ASSERT_EQ(readPictureInfo(path.c_str(), info), 1);
        EXPECT_TRUE(info.parsed);
        if (c.source != TTakenSource::FileTime) {
            EXPECT_EQ(info.taken, c.taken);
        }
        EXPECT_EQ(info.takenSource, c.source);
        EXPECT_EQ(info.captionText(), c.caption);
        EXPECT_EQ(info.joinedKeywords(), c.keywords);
        EXPECT_EQ(info.width, 320);
        EXPECT_EQ(info.height, 200);
    }
}

TEST(PictureInfo, OrientationIsTakenOnlyWhenItIsOneOfTheEight) {
    TempDir dir{"orient"};
    const struct Case {
        const char* value;
        int orientation;
    } cases[] = {{"6", 6}, {"1", 1}, {"8", 8}, {"9", 0}, {"0", 0}};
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
    when.tm_year = 121;
    when.tm_mon = 2;
    when.tm_mday = 4;
    when.tm_hour = 5;
    when.tm_min = 6;
    when.tm_sec = 7;
    when.tm_isdst = -1;
    const timespec times[2] = {{std::mktime(&when), 0}, {std::mktime(&when), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    TPictureInfo info;
    ASSERT_EQ(readPictureInfo(path.c_str(), info), 1);
    EXPECT_EQ(info.taken, "2021-03-04 05:06:07");
    EXPECT_EQ(info.takenSource, TTakenSource::FileTime);
    EXPECT_TRUE(info.captionText().empty());
}

TEST(PictureInfo, FilesThatAreNoPicturesNeitherHangNorThrow) {
    TempDir dir{"picinfo"};
    const std::string fifo = dir.file("pipe.jpg");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    dir.writeFile("text.jpg", "no picture at all");
    dir.writeFile("empty.jpg", "");
    // A JPEG cut short in its EXIF block.
    const std::string whole = dir.file("whole.jpg");
    writeTagged(whole, {{{"Exif.Photo.DateTimeOriginal", "2019:07:14 10:30:05"}}, {}, {}});
    const std::string bytes = TempDir::readFile(whole);
    dir.writeFile("cut.jpg", bytes.substr(0, 40));

    TPictureInfo info;
    EXPECT_EQ(readPictureInfo(fifo.c_str(), info), 0);
    EXPECT_EQ(readPictureInfo("/dev/zero", info), 0);
    EXPECT_EQ(readPictureInfo(dir.file("missing.jpg").c_str(), info), 0);
    EXPECT_EQ(readPictureInfo(dir.path().c_str(), info), 0);
    // Only a file exiv2 knows as a picture is damaged; the others are no
    // pictures at all.
    for (const auto& [name, damaged] :
         {std::pair{"text.jpg", false}, {"empty.jpg", false}, {"cut.jpg", true}}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(readPictureInfo(dir.file(name).c_str(), info), 1);
        EXPECT_EQ(info.takenSource, TTakenSource::FileTime);
        EXPECT_TRUE(info.keywords.empty());
        EXPECT_EQ(info.damaged, damaged);
        EXPECT_FALSE(info.parsed);
    }
    ASSERT_EQ(readPictureInfo(whole.c_str(), info), 1);
    EXPECT_FALSE(info.damaged);
}

TEST(PictureInfo, DatesInTheFormsProgramsWrite) {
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
    for (int i = 0; i < 3 * 60000; ++i) {
        char word[16];
        std::snprintf(word, sizeof word, "kw%06d", i % 60000);
        bag->read(word);  // each read adds one item
        listed += std::strlen(word);
    }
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
        std::snprintf(word, sizeof word, "kw%06zu", i);
        ASSERT_EQ(info.keywords[i], word) << "in the file's order, each once";
        bytes += info.keywords[i].size();
    }
    EXPECT_LE(bytes, std::size_t(64) * 1024);
    EXPECT_GT(bytes, std::size_t(60) * 1024);
}

TEST(PictureInfo, PoolKeepsTheOrderAndStopsWhenCancelled) {
    TempDir dir{"picinfo"};
    std::vector<std::string> paths;
    for (int i = 0; i < 24; ++i) {
        const std::string path = dir.file("p" + std::to_string(i) + ".jpg");
        char date[32];
        std::snprintf(date, sizeof date, "2019:07:%02d 10:00:00", i + 1);
        writeTagged(path, {{{"Exif.Photo.DateTimeOriginal", date}}, {}, {}});
        paths.push_back(path);
    }
    paths.push_back(dir.file("missing.jpg"));
    const std::vector<TPictureInfo> infos = readPictureInfos(paths, 4);
    ASSERT_EQ(infos.size(), paths.size());
    for (int i = 0; i < 24; ++i) {
        char date[32];
        std::snprintf(date, sizeof date, "2019-07-%02d 10:00:00", i + 1);
        EXPECT_EQ(infos[std::size_t(i)].taken, date);
    }
    EXPECT_EQ(infos.back().takenSource, TTakenSource::None);

    std::atomic<bool> cancelled{true};
    for (const TPictureInfo& info : readPictureInfos(paths, 4, &cancelled)) {
        EXPECT_TRUE(info.taken.empty());
    }
    EXPECT_GE(pictureReaderThreads(), 1);
}

}  // namespace
