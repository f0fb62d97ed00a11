// What the album command takes from the picture files themselves: captions
// and keywords of new pictures, dates taken for listing, sorting and
// searching.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <exiv2/exiv2.hpp>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/metadata/info_reader.h"
#include "platform/metadata/info_reader_processes.h"
#include "support/cli_test.h"
#include "support/temp_dir.h"
#include "support/test_pictures.h"

using namespace cli_test;

namespace {

// One picture for folder() to write. The tests fill it by position, so the order of the fields is
// part of its use: a new one belongs at the end, with a default. An empty string, an empty list or
// a 0 orientation means that the tag is not written at all, not that it is written empty.
struct Tagged {
    std::string name;
    std::string date;  // EXIF DateTimeOriginal, "" for none
    std::string title;
    std::vector<std::string> keywords;
    int width = 120, height = 80;
    int orientation = 0;  // EXIF Orientation, 0 for none
};

// The tests share one pattern: folder() writes tagged JPEGs, the album command adds them to a
// fresh book, and its listings, messages or PDF are compared. ok() hands back what the command
// printed; album() is used where the exit status or the error lines matter too.
class CliMetadata : public CliTest {
protected:
    // A folder of JPEGs carrying the tags a camera and a photo manager write.
    std::string folder(const std::string& name, const std::vector<Tagged>& pictures) {
        // The folder lies under dir_, so a test can drop further files beside the pictures by
        // writing to the same name, as "trip/cut.jpg" does after trip().
        const std::string where = dir_.subdir(name);
        for (const Tagged& p : pictures) {
            const std::string path = where + "/" + p.name;
            // The file has to exist before Exiv2 can open it. This is EXPECT and not ASSERT
            // because a failing ASSERT returns without a value, which a function returning a
            // string cannot do.
            EXPECT_TRUE(writeTestPicture(path, p.width, p.height, 2));
            auto image = Exiv2::ImageFactory::open(path);
            // Loads what the file already carries, so that writeMetadata() writes it back together
            // with the tags added here.
            image->readMetadata();
            // EXIF separates the parts of the date with colons, "2019:07:14 10:30:00"; the
            // command's listings show the same moment as "2019-07-14 10:30:00".
            if (!p.date.empty()) image->exifData()["Exif.Photo.DateTimeOriginal"] = p.date;
            if (!p.title.empty()) image->xmpData()["Xmp.dc.title"] = p.title;
            // The cast picks the Exiv2 assignment that stores an unsigned short, the type EXIF
            // gives this tag. A plain int would be stored as a long.
            if (p.orientation != 0)
                image->exifData()["Exif.Image.Orientation"] = uint16_t(p.orientation);
            // IPTC holds one Keywords entry for each word. add() appends an entry, where indexing
            // by key as above would overwrite the same one and leave only the last word. add()
            // stores a copy of the value, so the pointer still owns and frees its own.
            for (const std::string& word : p.keywords) {
                Exiv2::Value::AutoPtr value = Exiv2::Value::create(Exiv2::string);
                value->read(word);
                image->iptcData().add(Exiv2::IptcKey("Iptc.Application2.Keywords"), value.get());
            }
            // Until this call the tags exist only in memory; the JPEG on disk has none of them.
            image->writeMetadata();
        }
        return where;
    }

    // Keeps the order of the listing, which the sorting test relies on.
    std::vector<std::string> namesIn(const std::string& book, const std::string& category) {
        std::vector<std::string> names;
        const json listing = json::parse(ok({"ls", "--json", book, category}));
        for (const json& p : listing["pictures"]) names.push_back(p["name"]);
        return names;
    }

    // Three pictures whose orders all differ: given as b, a, c, by name a, b, c, and by date c
    // (March 2019), b (July 2019), a (January 2020). A sort by date can therefore not be mistaken
    // for either of the others. a.jpg has neither title nor keywords, and the title of c.jpg holds
    // a line break.
    std::string trip() {
        return folder("trip",
                      {{"b.jpg", "2019:07:14 10:30:00", "Harbour at dawn", {"sea", "boats"}},
                       {"a.jpg", "2020:01:02 08:00:00", "", {}},
                       {"c.jpg", "2019:03:01 12:00:00", "Line one\nline two", {}}});
    }
};

// The same three files go into two categories of one book, so the --no-metadata flag is the only
// difference between the two results.
TEST_F(CliMetadata, AddTakesTitlesAndKeywordsUnlessToldNot) {
    const std::string pics = trip();
    const std::string book = file("trip.alb");
    ok({"new", book});
    ok({"add-category", book, "Trip"});
    ok({"add-category", book, "Plain"});
    ok({"add", book, "Trip", pics});
    ok({"add", book, "Plain", pics, "--no-metadata"});
    // Keyed by name, so the checks do not depend on the order of the listing. The two keywords of
    // b.jpg, "sea" and "boats", come back as the single text "sea, boats".
    std::map<std::string, std::pair<std::string, std::string>> texts;
    const json trip = json::parse(ok({"ls", "--json", book, "Trip"}));
    for (const json& p : trip["pictures"]) texts[p["name"]] = {p["caption"], p["keywords"]};
    EXPECT_EQ(texts["b.jpg"],
              (std::pair<std::string, std::string>{"Harbour at dawn", "sea, boats"}));
    EXPECT_EQ(texts["a.jpg"], (std::pair<std::string, std::string>{"", ""}));
    // A caption stays on one line.
    EXPECT_EQ(texts["c.jpg"].first, "Line one line two");
    const json plain = json::parse(ok({"ls", "--json", book, "Plain"}));
    // Checked first, and fatally, because the loop below would pass without testing anything on an
    // empty list.
    ASSERT_EQ(plain["pictures"].size(), 3u);
    for (const json& p : plain["pictures"]) {
        EXPECT_EQ(p["caption"], "");
        EXPECT_EQ(p["keywords"], "");
    }
}

// A picture whose metadata is damaged is still added, without it, and the
// user is told once (each file with --verbose).
TEST_F(CliMetadata, DamagedMetadataIsLeftOutAndSaidOnce) {
    const std::string pics = trip();
    const std::string whole = TempDir::readFile(pics + "/b.jpg");
    // Cut in their EXIF block, yet ending as a JPEG ends: whole files, of
    // damaged metadata.
    dir_.writeFile("trip/cut.jpg", whole.substr(0, 40) + "\xFF\xD9");
    // FF D9 is the JPEG end-of-image marker. The two files are 42 and 62 bytes long, the kept
    // start of b.jpg plus those two bytes, so the EXIF block breaks off at two different places.
    dir_.writeFile("trip/cut2.jpg", whole.substr(0, 60) + "\xFF\xD9");
    const std::string book = file("trip.alb");
    ok({"new", book});
    ok({"add-category", book, "Trip"});
    ok({"add-category", book, "Again"});
    const Outcome plain = album({"add", book, "Trip", pics});
    ASSERT_EQ(plain.status, 0) << plain.err;
    // The whole error output is compared: two damaged pictures give one line with a count, and
    // nothing else may be said.
    EXPECT_EQ(plain.errLines(),
              std::vector<std::string>{
                  "album: 2 pictures carry metadata that could not be read; taken without it"});
    // Three pictures from trip() and the two cut ones: damaged metadata does not keep a picture
    // out of the book.
    EXPECT_EQ(namesIn(book, "Trip").size(), 5u);

    const Outcome verbose = album({"add", book, "Again", pics, "--verbose"});
    ASSERT_EQ(verbose.status, 0) << verbose.err;
    const std::vector<std::string> said = verbose.errLines();
    // A set turns the checks below into a search for exact lines, whatever their order and
    // whatever else is printed.
    const std::set<std::string> lines(said.begin(), said.end());
    EXPECT_EQ(lines.count("album: metadata could not be read: " + pics + "/cut.jpg"), 1u)
        << verbose.err;
    EXPECT_EQ(lines.count("album: metadata could not be read: " + pics + "/cut2.jpg"), 1u)
        << verbose.err;
    // The same folder once more, damaged files included: --quiet silences even the summary line.
    EXPECT_TRUE(album({"add", book, "Again", pics, "--quiet"}).err.empty());
}

#ifdef ALBUM_INFO_WORKER_STANDIN
// Hostile pictures among many good ones: one whose XMP declares 50,000
// namespaces (minutes of parsing, refused unparsed) and one its worker
// never finishes (a worker that hangs on it, killed at the time limit).
// The add finishes with the good pictures' metadata and names both.
TEST_F(CliMetadata, HostilePicturesAmongManyAreNamedAndTheGoodKeepTheirMetadata) {
    if (pictureReaderThreads() < 2) GTEST_SKIP() << "one core: pictures are read on threads";
    const std::string tagged =
        folder("one", {{"p.jpg", "2019:07:14 10:30:00", "Harbour at dawn", {"sea"}}}) + "/p.jpg";
    const std::string many = dir_.subdir("many");
    // Counted from the constant, so the folder stays above that number of paths if it is ever
    // changed.
    const std::size_t good = picture_workers::kFewestPathsForProcesses + 20;
    for (std::size_t i = 0; i < good; ++i)
        std::filesystem::copy_file(tagged, many + "/p" + std::to_string(1000 + i) + ".jpg");
    // A copy of the same tagged picture, so it does carry a caption and a keyword. When they are
    // missing from the book below, the cause is the worker that was given up on and not the file.
    std::filesystem::copy_file(tagged, many + "/slow.jpg");
    dir_.writeFile("many/xmp.png", pngWithXmp(xmpPacket("Hostile", 50000)));
    // The script hands its first argument on and adds "hang-on-slow" as a second one. exec
    // replaces the shell by the worker, so killing the started process ends the worker itself and
    // leaves no child behind. The single quotes keep a path with spaces in one piece.
    const std::string worker =
        dir_.writeFile("worker.sh", std::string("#!/bin/sh\nexec '") + ALBUM_INFO_WORKER_STANDIN +
                                        "' \"$1\" hang-on-slow\n");
    // Without the execute bit the script could not be started as a program.
    ASSERT_EQ(::chmod(worker.c_str(), 0755), 0);
    env_["ALBUM_INFO_WORKER"] = worker;

    const std::string book = file("many.alb");
    ok({"new", book});
    ok({"add-category", book, "Many"});
    // The good pictures are copies of one: added each, as the test is of metadata.
    const Outcome run = album({"add", "--verbose", "--keep-duplicates", book, "Many", many});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> said = run.errLines();
    const std::set<std::string> lines(said.begin(), said.end());
    EXPECT_EQ(lines.count("album: reading the metadata of " + many +
                          "/slow.jpg took longer than 10 s; taken without it"),
              1u)
        << run.err;
    EXPECT_EQ(lines.count("album: metadata could not be read: " + many + "/xmp.png"), 1u)
        << run.err;
    // Only xmp.png is counted here. The picture that ran out of time has its own line above and
    // does not make this "2 pictures".
    EXPECT_EQ(lines.count("album: 1 picture carries metadata that could not be read; taken "
                          "without it"),
              1u)
        << run.err;

    const json listing = json::parse(ok({"ls", "--json", book, "Many"}));
    // The two hostile pictures are in the book as well; they lose only their metadata.
    ASSERT_EQ(listing["pictures"].size(), good + 2);
    for (const json& p : listing["pictures"]) {
        const std::string name = p["name"];
        SCOPED_TRACE(name);
        // Each other picture must have kept both texts: one bad file may not cost its neighbours
        // their metadata.
        const bool hostile = name == "slow.jpg" || name == "xmp.png";
        EXPECT_EQ(p["caption"], hostile ? "" : "Harbour at dawn");
        EXPECT_EQ(p["keywords"], hostile ? "" : "sea");
    }
}
#endif

// Empty, not-a-picture and cut-short files are told apart at add, marked
// in the long listing, undated (whatever their files' times) and listed
// with their reason by print.
TEST_F(CliMetadata, DamagedFilesAreToldMarkedUndatedAndPrintedAsPlaceholders) {
    const std::string pics = folder("mixed", {{"good.jpg", "2019:07:14 10:30:00", "", {}, 64, 48}});
    const std::string good = TempDir::readFile(pics + "/good.jpg");
    // Each row is followed through four outputs, which name the same fault in different words:
    // garbage.JPG is "not a picture" at add, "no picture" in the long listing, and a full sentence
    // in print. Its upper-case ending also shows that such names are picked up from a folder.
    const struct {
        const char* name;
        std::string bytes;
        const char* fault;   // as add and ls --json name it
        const char* column;  // as ls --long marks it
        const char* reason;  // as print lists it
    } cases[] = {
        {"empty.jpg", "", "empty", "empty", "it is empty"},
        {"garbage.JPG", "GIF? no: a note saved under the wrong name", "not a picture", "no picture",
         "it is not a picture that can be decoded"},
        {"cut.jpg", good.substr(0, good.size() / 2), "cut short", "cut short",
         "it is cut short (its end is missing)"},
    };
    // Each file's time falls in 2019: none of them may be taken for a date.
    for (const auto& c : cases) {
        dir_.writeFile(std::string("mixed/") + c.name, c.bytes);
        const std::string path = pics + "/" + c.name;
        // tm_year counts from 1900 and tm_mon from 0, so 119, 6 and 14 give 14 July 2019, the day
        // good.jpg was taken. A tm_isdst of -1 lets mktime work out summer time. A day in mid-year
        // stays within 2019 in any time zone.
        std::tm when{};
        when.tm_year = 119;
        when.tm_mon = 6;
        when.tm_mday = 14;
        when.tm_isdst = -1;
        // The first entry is the access time, the second the modification time.
        const timespec times[2] = {{std::mktime(&when), 0}, {std::mktime(&when), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    const std::string book = file("mixed.alb");
    ok({"new", book});
    ok({"add-category", book, "Trip"});
    ok({"add-category", book, "Again"});
    Outcome added = album({"add", book, "Trip", pics});
    ASSERT_EQ(added.status, 0) << added.err;
    // The damaged files count as pictures: good.jpg and the three cases make 4.
    EXPECT_EQ(added.out, "added 4 pictures to Trip; Trip holds 4 pictures\n");
    EXPECT_EQ(added.errLines(),
              std::vector<std::string>{"album: 3 files are no whole pictures (1 empty, 1 not a "
                                       "picture, 1 cut short); they print as placeholders"});
    Outcome verbose = album({"add", "--verbose", book, "Again", pics});
    const std::vector<std::string> said = verbose.errLines();
    for (const auto& c : cases) {
        const std::string line = std::string("album: ") + c.fault + ": " + pics + "/" + c.name;
        EXPECT_EQ(std::count(said.begin(), said.end(), line), 1) << line << "\n" << verbose.err;
    }

    const std::string listing = ok({"ls", "--long", book, "Trip"});
    const json doc = json::parse(ok({"ls", "--long", "--json", book, "Trip"}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The column is padded to 11 characters and two spaces follow: "empty" gets 6 blanks, "no
        // picture" gets 1. The mark must not be longer than 11, as the unsigned subtraction would
        // wrap round to a huge count. The 19 dashes fill the width of a date such as "2019-07-14
        // 10:30:00".
        std::string column = c.column;
        column += std::string(11 - column.size(), ' ');
        EXPECT_NE(listing.find(std::string(19, '-') + "  " + column + "  " + pics + "/" + c.name),
                  std::string::npos)
            << listing;
        // Without this flag, a file absent from the listing would pass unnoticed, since the checks
        // run only for a matching name.
        bool seen = false;
        for (const json& p : doc["pictures"]) {
            if (p["name"] != c.name) continue;
            seen = true;
            EXPECT_EQ(p["damage"], c.fault);
            EXPECT_TRUE(p["taken"].is_null());
        }
        EXPECT_TRUE(seen);
    }
    // A search for 2019 would also find the three damaged files if their file times were taken for
    // dates.
    const json found = json::parse(ok({"find", "--json", book, "--taken", "2019"}));
    ASSERT_FALSE(found["matches"].empty());
    for (const json& m : found["matches"]) EXPECT_EQ(m["name"], "good.jpg");

    const std::string pdf = file("mixed.pdf");
    // Damaged pictures do not make print fail: the status is 0, and the error output gives a count
    // and then one indented line with the reason for each file.
    Outcome printed = album({"print", book, "--category", "Trip", "-o", pdf});
    ASSERT_EQ(printed.status, 0) << printed.err;
    const std::vector<std::string> lines = printed.errLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "album: 3 pictures printed as placeholders:"),
              1)
        << printed.err;
    for (const auto& c : cases) {
        const std::string line = "album:   " + pics + "/" + c.name + ": " + c.reason;
        EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << line << "\n" << printed.err;
    }
}

TEST_F(CliMetadata, LongListingShowsDateTakenAndSize) {
    const std::string pics = folder("one", {{"b.jpg", "2019:07:14 10:30:00", "", {}, 640, 480}});
    const std::string book = file("one.alb");
    ok({"new", book});
    ok({"add-category", book, "Trip"});
    ok({"add", book, "Trip", pics});
    // The file must exist while it is added. It is removed afterwards, so the listing meets a
    // picture that the book knows and the disk has lost.
    ok({"add", book, "Trip", pictures() + "/beach/beach-1.jpg"});
    fs::remove(pictures() + "/beach/beach-1.jpg");
    const std::string listing = ok({"ls", "--long", book, "Trip"});
    // C3 97 is the multiplication sign in UTF-8. The literal is split after it because a hex
    // escape takes in all the hex digits that follow, so the 4, 8 and 0 would become part of it.
    // The sign is two bytes but fills one place: "640×480" is 7 wide, plus 4 to reach 11, plus the
    // gap of 2, which makes 6 blanks.
    EXPECT_NE(listing.find("2019-07-14 10:30:00  640\xC3\x97"
                           "480      " +
                           pics + "/b.jpg"),
              std::string::npos)
        << listing;
    // A file that is gone has neither.
    EXPECT_NE(
        listing.find("-------------------  -            " + pictures() + "/beach/beach-1.jpg"),
        std::string::npos)
        << listing;
    const json doc = json::parse(ok({"ls", "--long", "--json", book, "Trip"}));
    EXPECT_EQ(doc["pictures"][0]["taken"], "2019-07-14 10:30:00");
    EXPECT_EQ(doc["pictures"][0]["takenFrom"], "exif");
    EXPECT_EQ(doc["pictures"][0]["width"], 640);
    EXPECT_EQ(doc["pictures"][0]["height"], 480);
    EXPECT_TRUE(doc["pictures"][1]["taken"].is_null());
    // The long listing needs a category; without one the command ends with status 2.
    EXPECT_EQ(album({"ls", "--long", book}).status, 2);
}

TEST_F(CliMetadata, LongListingGivesTheSizeAfterTheOrientation) {
    // Stored 64×48 each; orientations 5 to 8 show it a quarter turned.
    const std::vector<std::pair<int, std::string>> cases = {{1,
                                                             "64\xC3\x97"
                                                             "48"},
                                                            {3,
                                                             "64\xC3\x97"
                                                             "48"},
                                                            {5,
                                                             "48\xC3\x97"
                                                             "64"},
                                                            {6,
                                                             "48\xC3\x97"
                                                             "64"},
                                                            {8,
                                                             "48\xC3\x97"
                                                             "64"}};
    std::vector<Tagged> tagged;
    for (const auto& [orientation, size] : cases)
        tagged.push_back({"o" + std::to_string(orientation) + ".jpg",
                          "2019:07:14 10:30:00",
                          "",
                          {},
                          64,
                          48,
                          orientation});
    const std::string pics = folder("turned", tagged);
    const std::string book = file("turned.alb");
    ok({"new", book});
    ok({"add-category", book, "Trip"});
    ok({"add", book, "Trip", pics});
    const std::string listing = ok({"ls", "--long", book, "Trip"});
    const json doc = json::parse(ok({"ls", "--long", "--json", book, "Trip"}));
    ASSERT_EQ(doc["pictures"].size(), cases.size());
    // The names o1, o3, o5, o6 and o8 rise just as the rows do, so picture i of the listing
    // belongs to row i. Rows added to the table have to keep that order.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& [orientation, size] = cases[i];
        SCOPED_TRACE(orientation);
        // The end of the time, the size and the path are searched as one piece, which ties the
        // size to its own picture. "64×48" is 5 wide, so 6 blanks of padding and the gap of 2 make
        // 8.
        EXPECT_NE(listing.find("10:30:00  " + size + "        " + pics + "/o" +
                               std::to_string(orientation) + ".jpg"),
                  std::string::npos)
            << listing;
        const bool turned = orientation >= 5;
        EXPECT_EQ(doc["pictures"][i]["width"], turned ? 48 : 64);
        EXPECT_EQ(doc["pictures"][i]["height"], turned ? 64 : 48);
    }
}

TEST_F(CliMetadata, SortByDatePutsPicturesWithoutOneLastInTheirOrder) {
    const std::string pics = trip();
    const std::string book = file("trip.alb");
    ok({"new", book});
    ok({"add-category", book, "Trip"});
    // The order of adding is mixed on purpose: dated and undated pictures alternate, and beach-2
    // comes before beach-1. After the sort those two must still stand in that order, which a sort
    // falling back on names would reverse.
    ok({"add", book, "Trip", pics + "/b.jpg", pictures() + "/beach/beach-2.jpg", pics + "/a.jpg",
        pictures() + "/beach/beach-1.jpg", pics + "/c.jpg"});
    // Removed after the add and before the sort, so there is no file left to read a date from.
    fs::remove(pictures() + "/beach/beach-2.jpg");
    fs::remove(pictures() + "/beach/beach-1.jpg");
    EXPECT_EQ(ok({"sort-pictures", book, "Trip", "--by", "date"}),
              "sorted the 5 pictures of Trip by date\n");
    EXPECT_EQ(namesIn(book, "Trip"),
              (std::vector<std::string>{"c.jpg", "b.jpg", "a.jpg", "beach-2.jpg", "beach-1.jpg"}));
}

TEST_F(CliMetadata, FindWithinDatesTaken) {
    const std::string pics = trip();
    const std::string book = file("trip.alb");
    ok({"new", book});
    ok({"add-category", book, "Trip"});
    ok({"add", book, "Trip", pics});
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> names;
    };
    // Both ends of a range count in full: "2019-07..2020" runs from 1 July 2019 to the end of
    // 2020, so it takes b.jpg and a.jpg but not c.jpg of March 2019. A missing end leaves that
    // side open. Words and dates must both match: "harbour" fits only b.jpg, taken in 2019, so
    // together with 2020 nothing is found.
    const std::vector<Case> cases = {
        {{"--taken", "2019"}, {"b.jpg", "c.jpg"}},
        {{"--taken", "2019-07..2020"}, {"b.jpg", "a.jpg"}},
        {{"--taken", "..2019-06"}, {"c.jpg"}},
        {{"--taken", "2020-01-02.."}, {"a.jpg"}},
        {{"line", "--taken", "2019"}, {"c.jpg"}},
        {{"harbour", "--taken", "2020"}, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"find", "--json", book};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.args.back());
        Outcome run = album(args);
        // A search without a match ends with status 1 and still prints JSON, which is parsed below
        // with an empty list of matches.
        EXPECT_EQ(run.status, c.names.empty() ? 1 : 0) << run.err;
        std::set<std::string> names;
        const json found = json::parse(run.out);
        for (const json& m : found["matches"]) names.insert(m["name"]);
        EXPECT_EQ(names, std::set<std::string>(c.names.begin(), c.names.end()));
    }
    // Days the calendar lacks are refused; the leap days it has are not.
    for (const std::string bad : {"2019-13", "July", "2020..2019", "..", "2019-02-31", "2019-02-29",
                                  "1900-02-29", "2019-04-31", "2019-06-00"}) {
        EXPECT_EQ(album({"find", book, "--taken", bad}).status, 2) << bad;
    }
    for (const std::string good : {"2020-02-29", "2000-02-29", "2019-01-31"}) {
        // Status 1 and not 0: the date is accepted, but no picture of the trip was taken on that
        // day. A refused date would give 2.
        EXPECT_EQ(album({"find", book, "--taken", good}).status, 1) << good;
    }
    // A kept search keeps only the pictures of its dates.
    const std::string before = TempDir::readFile(book);
    // Dates alone are not enough for --keep. The refusal must also leave the book file as it was,
    // byte for byte.
    EXPECT_EQ(album({"find", book, "--keep", "--taken", "2019"}).status, 2);
    EXPECT_EQ(TempDir::readFile(book), before);
    // "jpg" is in the name of all three pictures, so it is the date that brings the kept category,
    // Found, down to b.jpg and c.jpg.
    ok({"find", book, "jpg", "--keep", "--taken", "2019"});
    EXPECT_EQ(namesIn(book, "Found").size(), 2u);
}

}  // namespace

namespace {

TEST_F(CliMetadata, PrintedLabelsCarryTheDateTaken) {
    if (!haveProgram("pdftotext")) GTEST_SKIP() << "pdftotext is missing";
    const std::string pics = trip();
    const std::string book = file("trip.alb");
    ok({"new", book});
    ok({"add-category", book, "Trip"});
    ok({"add", book, "Trip", pics});
    const std::string pdf = file("trip.pdf");
    // The label shows the time without its seconds, so the texts searched for end at the minute.
    // The contents pages are left out of both prints, so that what is found or missing comes from
    // the picture pages.
    ok({"print", book, "-o", pdf, "--label", "date,path", "--no-contents"});
    std::string text;
    ASSERT_TRUE(runCommand("pdftotext -raw " + pdf + " -", text));
    for (const char* date : {"2019-07-14 10:30", "2020-01-02 08:00", "2019-03-01 12:00"})
        EXPECT_NE(text.find(date), std::string::npos) << date << " in\n" << text;
    // Not asked for, not printed.
    ok({"print", book, "-o", pdf, "--no-contents"});
    // Reads the same PDF path again after the second print. The names of the folder and the
    // pictures contain no date, so a "2019-07-14" in the text could not come from a path.
    ASSERT_TRUE(runCommand("pdftotext -raw " + pdf + " -", text));
    EXPECT_EQ(text.find("2019-07-14"), std::string::npos) << text;
}

}  // namespace
