// Printing real albums of generated pictures into PDF files, read back with
// poppler's pdfinfo, pdftotext and pdfimages; the PDF printer's page
// handling; the thumbnail loader.
#include <cairo.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vips/vips.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "album/album.h"
#include "album/album_view.h"
#include "platform/notebook/notebook.h"
#include "platform/objects/can.h"
#include "platform/print/metrdlg.h"
#include "platform/print/pdfprinter.h"
#include "platform/print/thumbnails.h"
#include "support/album_files.h"
#include "support/temp_dir.h"
#include "support/test_pictures.h"

// Fontconfig loses a few hundred bytes once, while it parses its own
// configuration on first use; nothing the printer holds.
extern "C" const char* __lsan_default_suppressions() {
    // The sanitizer runtime finds this function by its unmangled C name and reads the string as
    // suppression lines; "leak:" drops a report whose allocation stack matches the pattern that
    // follows.
    return "leak:libfontconfig.so\n";
}

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// False as soon as one of the three programs is missing, which makes SetUp skip the tests of
// PdfAlbum.
bool havePoppler() {
    return haveProgram("pdfinfo") && haveProgram("pdftotext") && haveProgram("pdfimages");
}

// Wraps a path as one shell word, so blanks or wildcards in it reach the program untouched. The
// path itself must hold no single quote, which would end the word early.
std::string quoted(const std::string& path) {
    return "'" + path + "'";
}

// Answers -1 when pdfinfo fails or prints no page count, a number no test expects, so a broken
// file fails the comparison. The 6 is the length of "Pages:"; stoi skips the padding blanks and
// stops at the end of the line.
int pageCount(const std::string& pdf) {
    std::string out;
    if (!runCommand("pdfinfo " + quoted(pdf), out)) return -1;
    const auto at = out.find("Pages:");
    return at == std::string::npos ? -1 : std::stoi(out.substr(at + 6));
}

// Gives the whole line from its label on, with the points and the paper name in brackets, or an
// empty string when there is none. The command's result is not looked at because an empty answer
// already fails the callers' searches.
std::string pageSize(const std::string& pdf) {
    std::string out;
    runCommand("pdfinfo " + quoted(pdf), out);
    const auto at = out.find("Page size:");
    if (at == std::string::npos) return "";
    const auto end = out.find('\n', at);
    // Without a closing newline `end` is npos; the length is then larger than what is left and
    // substr stops at the end of the text.
    return out.substr(at, end - at);
}

// The text of page `page` (from 1), or of every page with 0.
std::string pageText(const std::string& pdf, int page = 0) {
    // Giving the same number as first and last page limits the output to that page. With -layout
    // the words of one printed line stay on one line of text, which linesWith relies on, and the
    // final "-" sends the text to standard output.
    std::string range =
        page > 0 ? " -f " + std::to_string(page) + " -l " + std::to_string(page) : std::string();
    std::string out;
    runCommand("pdftotext -layout" + range + " " + quoted(pdf) + " -", out);
    return out;
}

// The search goes on one character after each hit, so overlapping hits count as well: "aa" is
// found twice in "aaa".
int occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

struct EmbeddedImage {
    int page, width, height;
    std::string encoding;
};

// Reads the table of pdfimages, one row for each image on a page, by its first nine columns. A row
// that does not give all nine is left out, so a failed command yields an empty list.
std::vector<EmbeddedImage> images(const std::string& pdf) {
    std::string out;
    runCommand("pdfimages -list " + quoted(pdf), out);
    std::vector<EmbeddedImage> found;
    std::size_t start = 0;
    int row = 0;
    while (start < out.size()) {
        const std::size_t end = out.find('\n', start);
        const std::string line = out.substr(start, end - start);
        // A last line without a newline moves `start` to the end of the text, which ends the loop;
        // adding 1 to npos would wrap to 0 and read the table again.
        start = end == std::string::npos ? out.size() : end + 1;
        if (row++ < 2) continue;  // header and rule
        // The %31s in the scan leaves the last of the 32 bytes for the terminating zero.
        char type[32], color[32], encoding[32];
        int page = 0, num = 0, width = 0, height = 0, comp = 0, bpc = 0;
        if (std::sscanf(line.c_str(), "%d %d %31s %d %d %31s %d %d %31s", &page, &num, type, &width,
                        &height, color, &comp, &bpc, encoding) == 9) {
            found.push_back({page, width, height, encoding});
        }
    }
    return found;
}

// Today's stamp, worked out here rather than through dateStamp.
std::string today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[48];
    // Month and day are unpadded and the year has two digits: 3 July 2025 has tm_mon 6 and tm_year
    // 125, which gives "7/3/25". The foot line is compared with this text character by character.
    std::snprintf(text, sizeof text, "%d/%d/%02d", local.tm_mon + 1, local.tm_mday,
                  (local.tm_year + 1900) % 100);
    return text;
}

// Fixes the number of workers instead of leaving it to the default; the other options keep their
// defaults.
TPdfPrinter::Options fewThreads() {
    TPdfPrinter::Options options;
    options.threads = 3;
    return options;
}

class PdfAlbum : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip here returns from SetUp at once, and GoogleTest then does not run the test body.
        if (!havePoppler()) GTEST_SKIP() << "poppler-utils (pdfinfo, pdftotext) not installed";
        // The foot line is compared with the system clock's date through today(), so no date
        // source set by another test may remain in force.
        setDateSource(nullptr);
    }

    // Holidays: 25 pictures, landscape and portrait; Empty; Cats: one
    // picture, a missing file and a file that is no picture.
    std::string writeFamily() {
        AlbumSpec spec;
        TabSpec holidays{"Holidays", {}};
        for (int i = 0; i < 25; ++i) {
            const std::string file = dir.file("h" + std::to_string(i) + ".jpg");
            // True for i = 1, 5, 9, 13, 17 and 21: 6 portrait pictures and 19 landscape ones, the
            // numbers the embedded images are counted against later.
            const bool portrait = i % 4 == 1;
            EXPECT_TRUE(writeTestPicture(file, portrait ? 240 : 320, portrait ? 320 : 240, i));
            // Just the first picture gets a caption. The others have none, and the tests look for
            // their file names on the page instead.
            holidays.pictures.push_back({file, i == 0 ? "Sunrise over the bay" : "", ""});
        }
        const std::string cat = dir.file("cat.jpg");
        // At 300 by 200 the shape is 3:2, so this picture counts as neither 4:3 nor 3:4 in the
        // shape check.
        EXPECT_TRUE(writeTestPicture(cat, 300, 200, 7));
        dir.writeFile("broken.jpg", "this is not a JPEG file");
        spec.tabs = {holidays,
                     {"Empty", {}},
                     {"Cats",
                      {{cat, "Tom", ""},
                       {dir.file("missing.jpg"), "Gone", ""},
                       {dir.file("broken.jpg"), "", ""}}}};
        const std::string path = dir.file("FAMILY.ALB");
        EXPECT_TRUE(writeAlbumFile(path, spec));
        return path;
    }

    TempDir dir{"pdfprint"};
};

TEST_F(PdfAlbum, PrintsContentsAndCategoryPagesOfARealAlbum) {
    const std::string albumPath = writeFamily();
    TAlbumView notebook;
    TAlbum album(&notebook, albumPath.c_str());
    // The view and the album refer to each other, so the link back is made once both exist. The
    // view is declared first and therefore outlives the album.
    notebook.setAlbum(&album);
    ASSERT_EQ(album.initialize(0, 0, 0), kAlbumOk);

    const std::string pdf = dir.file("family.pdf");
    TPdfPrinter printer(pdf, TPdfPrinter::Paper::A4, fewThreads());
    ASSERT_TRUE(printer.ok());
    // The capacity fixes the page numbers below: h0 to h11 fall on page 2, h12 to h23 on page 3,
    // and h24 stands alone on page 4.
    EXPECT_EQ(notebook.pageCapacity(nullptr, 300, 300, printer.getDC()), 12);
    TMetrDlg meter;
    CAN* tabs = album.getCurrentTabCan();
    EXPECT_EQ(album.print(&printer, tabs, tabs, 0, 0, 1, 1, &meter, nullptr, 0), 1);
    // The file must be closed before poppler reads it; everything after this line works on the
    // finished PDF.
    ASSERT_TRUE(printer.close());

    // One contents page, ceil(25 / 12) = 3 for Holidays, none for Empty, 1 for Cats.
    ASSERT_EQ(pageCount(pdf), 5);
    EXPECT_NE(pageSize(pdf).find("(A4)"), std::string::npos) << pageSize(pdf);
    const std::string foot = "Printed by Tirvanelle on " + today();
    const std::string contents = pageText(pdf, 1);
    EXPECT_NE(contents.find("Album FAMILY.ALB"), std::string::npos) << contents;
    EXPECT_NE(contents.find("Holidays"), std::string::npos);
    EXPECT_NE(contents.find("25"), std::string::npos);
    EXPECT_NE(contents.find("Empty"), std::string::npos);
    EXPECT_EQ(contents.find("Table of Contents"), std::string::npos);  // the meter's text only
    for (int page = 1; page <= 5; ++page) {
        // Exactly one foot line on each page: none would mean a page ended without it, two that
        // both a page break and the page's end printed it.
        EXPECT_EQ(occurrences(pageText(pdf, page), foot), 1) << page;
    }
    for (int page = 2; page <= 4; ++page) {
        const std::string text = pageText(pdf, page);
        EXPECT_NE(text.find("Holidays Images"), std::string::npos) << page;
        // Its place in the whole print beside its place in the category.
        EXPECT_NE(text.find("page " + std::to_string(page) + " of 5 \xC2\xB7 " +
                            std::to_string(page - 1) + " of 3 in this category"),
                  std::string::npos)
            << text;
    }
    EXPECT_NE(pageText(pdf, 2).find("Sunrise over the bay"), std::string::npos);
    EXPECT_NE(pageText(pdf, 2).find("h11.jpg"), std::string::npos);
    // The 25th picture is the one left over after two full pages of 12.
    EXPECT_NE(pageText(pdf, 4).find("h24.jpg"), std::string::npos);
    const std::string cats = pageText(pdf, 5);
    EXPECT_NE(cats.find("Cats Images"), std::string::npos);
    EXPECT_NE(cats.find("Tom"), std::string::npos);
    // The two files that do not print as pictures show their paths.
    EXPECT_NE(cats.find("missing.jpg"), std::string::npos) << cats;
    EXPECT_NE(cats.find("broken.jpg"), std::string::npos) << cats;
    // Searches the text of all pages at once, since a page for the empty category could have
    // turned up anywhere.
    EXPECT_EQ(pageText(pdf).find("Empty Images"), std::string::npos);

    // Every picture that decodes is in the file once, as a JPEG no larger
    // than its cell at 300 dpi.
    const std::vector<EmbeddedImage> embedded = images(pdf);
    // 25 pictures from Holidays and the cat; the missing file and the broken one add no image.
    ASSERT_EQ(embedded.size(), 26u);
    int landscape = 0, portrait = 0;
    for (const EmbeddedImage& image : embedded) {
        EXPECT_EQ(image.encoding, "jpeg");
        EXPECT_LE(image.width, 700);
        // Multiplying crosswise compares the shapes in whole numbers: 320 by 240 gives 960 on both
        // sides. The cat's 3:2 gives 900 against 800 here and 1200 against 600 below, so it adds
        // to neither count.
        landscape += image.width * 3 == image.height * 4 ? 1 : 0;
        portrait += image.width * 4 == image.height * 3 ? 1 : 0;
    }
    EXPECT_EQ(landscape, 19);  // the Holidays pictures keep their shape
    EXPECT_EQ(portrait, 6);
}

TEST_F(PdfAlbum, PaperAndResolutionDecideTheLayout) {
    // Sizes are in points of 1/72 inch: Letter is 8.5 by 11 inches, so 612 by 792. The third case
    // halves the resolution and must leave the paper size alone.
    const struct Case {
        TPdfPrinter::Paper paper;
        int resolution;
        const char* size;
    } cases[] = {
        {TPdfPrinter::Paper::A4, 300, "595.276 x 841.89 pts (A4)"},
        {TPdfPrinter::Paper::Letter, 300, "612 x 792 pts (letter)"},
        {TPdfPrinter::Paper::A4, 150, "595.276 x 841.89 pts (A4)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // The three cases write to the same name. Each printer is closed and destroyed within its
        // own turn, so the next one starts the file afresh.
        const std::string pdf = dir.file("paper.pdf");
        TPdfPrinter::Options options = fewThreads();
        options.resolution = c.resolution;
        TPdfPrinter printer(pdf, c.paper, options);
        HDC dc = printer.getDC();
        EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), c.resolution);
        EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), c.resolution);
        TAlbumView notebook;
        // The grid follows the paper, not the pixels: 150 dpi holds as many pictures on a page as
        // 300 dpi does.
        EXPECT_EQ(notebook.pageCapacity(nullptr, c.resolution, c.resolution, dc), 12);
        printer.startPage();
        printer.printLine("one page");
        ASSERT_TRUE(printer.close());
        EXPECT_NE(pageSize(pdf).find(c.size), std::string::npos) << pageSize(pdf);
    }
    // Starts as A4 so that the Letter result proves the value was written; the lower-case "a4"
    // then has to change it back, which also shows that case does not matter. An unknown name and
    // a null pointer are both answered with false.
    TPdfPrinter::Paper paper = TPdfPrinter::Paper::A4;
    EXPECT_TRUE(TPdfPrinter::paperFromName("Letter", paper));
    EXPECT_EQ(paper, TPdfPrinter::Paper::Letter);
    EXPECT_TRUE(TPdfPrinter::paperFromName("a4", paper));
    EXPECT_EQ(paper, TPdfPrinter::Paper::A4);
    EXPECT_FALSE(TPdfPrinter::paperFromName("legal", paper));
    EXPECT_FALSE(TPdfPrinter::paperFromName(nullptr, paper));
}

TEST_F(PdfAlbum, PagesBeginAndEndOnceAndLongPagesBreakWithTheirFootLine) {
    const std::string pdf = dir.file("pages.pdf");
    // Pages 1 and 2 test how pages begin and end, pages 3 to 5 the automatic breaks, and page 6 a
    // line printed with no page open.
    TPdfPrinter printer(pdf, TPdfPrinter::Paper::A4, fewThreads());
    printer.startPage();
    printer.printLine("first page");
    printer.endPage();
    printer.endPage();    // nothing: the page has ended
    printer.startPage();  // ended by the next startPage
    printer.printLine("second page");
    printer.startPage();
    printer.setFont(16, 18);
    // Registers the foot line that an automatic page break prints by itself. The 80 entries
    // overflow twice, so pages 3 and 4 get theirs this way.
    printer.setFooter("FOOT LINE", 16, 8);
    for (int i = 0; i < 80; ++i) printer.printLine(("entry " + std::to_string(i)).c_str());
    // The last page of the run ends without a break, so its foot line is printed by hand, after
    // going back from 18 to the 8 that setFooter was given.
    printer.setFont(16, 8);
    printer.printFooter("FOOT LINE");
    printer.endPage();
    printer.printLine("a line with no page open begins one");
    // Two short pages, three for the 80 entries, and one begun by the line above. The count is
    // right before the file is closed.
    EXPECT_EQ(printer.pageCount(), 2 + 3 + 1);
    ASSERT_TRUE(printer.close());
    EXPECT_TRUE(printer.close());  // closing again changes nothing

    ASSERT_EQ(pageCount(pdf), 6);
    EXPECT_NE(pageText(pdf, 1).find("first page"), std::string::npos);
    EXPECT_NE(pageText(pdf, 2).find("second page"), std::string::npos);
    std::string entries;
    for (int page = 3; page <= 5; ++page) {
        const std::string text = pageText(pdf, page);
        EXPECT_EQ(occurrences(text, "FOOT LINE"), 1) << page;
        entries += text;
    }
    std::size_t at = 0;
    for (int i = 0; i < 80; ++i) {  // every entry, in order
        // The newline keeps "entry 1" from matching "entry 10". Each search starts where the last
        // entry was found, so an entry out of order is not found and fails the test.
        at = entries.find("entry " + std::to_string(i) + "\n", at);
        ASSERT_NE(at, std::string::npos) << i;
    }
    EXPECT_NE(pageText(pdf, 6).find("no page open"), std::string::npos);
}

TEST_F(PdfAlbum, AJobThatCannotBeWrittenSaysSo) {
    // The directories do not exist, so the printer is unusable from its construction. The calls
    // that follow must still be harmless: drawing answers 0, and close reports the failure.
    TPdfPrinter printer(dir.file("no/such/dir/out.pdf"), TPdfPrinter::Paper::A4, fewThreads());
    EXPECT_FALSE(printer.ok());
    printer.startPage();
    printer.printLine("lost");
    EXPECT_EQ(printer.drawPicture(dir.file("x.jpg").c_str(), {0, 0, 100, 100}), 0);
    printer.endPage();
    EXPECT_FALSE(printer.close());
}

// Prints `spec` into `pdf` with its contents page; answers the printer's
// count of characters no font had.
int printAlbum(const std::string& albumPath, const AlbumSpec& spec, const std::string& pdf,
               unsigned labels = 0, bool cffFont = false) {
    // EXPECT is used throughout because the ASSERT macros return without a value and so compile
    // only in a function that returns void.
    EXPECT_TRUE(writeAlbumFile(albumPath, spec));
    TAlbumView notebook;
    TAlbum album(&notebook, albumPath.c_str());
    notebook.setAlbum(&album);
    EXPECT_EQ(album.initialize(0, 0, 0), kAlbumOk);
    // The printer lives just as long as this call, so the PDF is complete when the caller gets the
    // glyph count back and can be read at once.
    TPdfPrinter printer(pdf, TPdfPrinter::Paper::A4, fewThreads());
    TMetrDlg meter;
    CAN* tabs = album.getCurrentTabCan();
    EXPECT_EQ(album.print(&printer, tabs, tabs, 0, 0, 1, 1, &meter, nullptr, labels), 1);
#if defined(__SANITIZE_ADDRESS__)
    // Cairo loses one buffer of its own while it writes the subset of an
    // OpenType (CFF) font, such as the CJK ones, into the file.
    if (cffFont) __lsan_disable();
#endif
    EXPECT_TRUE(printer.close());
#if defined(__SANITIZE_ADDRESS__)
    // Undoes the disable above. The two calls must stay paired, or later leaks on this thread
    // would go unreported.
    if (cffFont) __lsan_enable();
#else
    (void)cffFont;
#endif
    return printer.unknownGlyphs();
}

// The lines of `text` holding `what`.
std::vector<std::string> linesWith(const std::string& text, const std::string& what) {
    // Lines come back whole, without their newline and in their order. Text after the last newline
    // counts as a line too.
    std::vector<std::string> found;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        if (line.find(what) != std::string::npos) found.push_back(line);
        start = end + 1;
    }
    return found;
}

TEST_F(PdfAlbum, ContentsFlowOnAndEveryStartPageIsWhereTheCategoryIs) {
    const std::string picture = dir.file("one.jpg");
    ASSERT_TRUE(writeTestPicture(picture, 160, 120, 3));
    // Around the first and the second break of the contents list.
    for (int entries : {30, 31, 64, 65}) {
        SCOPED_TRACE(entries);
        AlbumSpec spec;
        // One entry fewer than asked for, since "Last" is added after the loop. These categories
        // are empty and print no pages of their own, so the length of the contents list alone
        // moves the page of "Last".
        for (int i = 1; i < entries; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "C%03d", i);
            spec.tabs.push_back({name, {}});
        }
        spec.tabs.push_back({"Last", {{picture, "", ""}}});
        const std::string pdf = dir.file("long.pdf");
        printAlbum(dir.file("LONG.ALB"), spec, pdf);

        const int pages = pageCount(pdf);
        ASSERT_GE(pages, 2);
        // The one category page is the last one, and the contents say so.
        const std::string last = pageText(pdf, pages);
        EXPECT_NE(last.find("Last Images"), std::string::npos) << last;
        const std::string total = std::to_string(pages);
        EXPECT_NE(last.find("page " + total + " of " + total), std::string::npos) << last;
        // The dots of the leader tell the contents line from the heading "Last Images" on the
        // category's own page.
        const std::vector<std::string> line = linesWith(pageText(pdf), "Last ..");
        ASSERT_EQ(line.size(), 1u);
        EXPECT_NE(line[0].find("1 picture"), std::string::npos) << line[0];
        // Compares the end of the line with a blank and the number: for 3 pages the last two
        // characters must be " 3". The blank rules out a longer number that merely ends in the
        // same digits.
        EXPECT_EQ(line[0].substr(line[0].size() - total.size() - 1), " " + total) << line[0];
        for (int page = 1; page < pages; ++page) {
            EXPECT_NE(pageText(pdf, page).find("page " + std::to_string(page) + " of " + total),
                      std::string::npos)
                << page;
        }
        // All pages but the last are contents pages: 1 for 30 entries, 2 for 31 and 64, 3 for 65.
        EXPECT_EQ(pages - 1, entries <= 30 ? 1 : entries <= 64 ? 2 : 3);
    }
}

// Words of a PDF with where they stand, from pdftotext -bbox.
struct Word {
    // Distances in points from the left and the top edge of the page. Words in the same line of
    // print are matched by an equal yMin.
    double xMin, xMax, yMin;
    std::string text;
};

// Picks the word elements out of pdftotext's markup with a plain scan. Character entities in the
// text stay as they are, which does no harm to the dots, digits and plain words looked for here.
std::vector<Word> words(const std::string& pdf, int page) {
    std::string out;
    runCommand("pdftotext -bbox -f " + std::to_string(page) + " -l " + std::to_string(page) + " " +
                   quoted(pdf) + " -",
               out);
    std::vector<Word> found;
    std::size_t at = 0;
    while ((at = out.find("<word ", at)) != std::string::npos) {
        Word w{};
        char text[512] = {};
        double yMax = 0;
        // All five fields must be read for the word to count. The text runs up to the next "<" and
        // is cut at 511 bytes, leaving room for the terminating zero.
        if (std::sscanf(out.c_str() + at,
                        "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\">%511[^<]",
                        &w.xMin, &w.yMin, &w.xMax, &yMax, text) == 5) {
            w.text = text;
            found.push_back(w);
        }
        // Steps past the start of this element; otherwise the next search would find the same one
        // for ever.
        ++at;
    }
    return found;
}

TEST_F(PdfAlbum, ContentsLinesLineUpByTheirRenderedWidth) {
    const std::string picture = dir.file("one.jpg");
    ASSERT_TRUE(writeTestPicture(picture, 160, 120, 3));
    AlbumSpec spec;
    // The last three names have eight characters each but very different widths, and the accented
    // one takes ten bytes. Padding by characters or by bytes would put their columns in different
    // places.
    spec.tabs = {{"Beach", {{picture, "", ""}}},
                 {"\xC3\x89t\xC3\xA9 2020", {{picture, "", ""}}},
                 {"WWWWWWWW", {}},
                 {"iiiiiiii", {{picture, "", ""}}}};
    const std::string pdf = dir.file("aligned.pdf");
    printAlbum(dir.file("ALIGNED.ALB"), spec, pdf);
    // Each contents line: its leader, the word "picture(s)" and the page
    // number end where those of the other lines end.
    std::vector<double> leaderEnds, countEnds;
    std::vector<std::string> startPages;
    const std::vector<Word> all = words(pdf, 1);
    for (const Word& leader : all) {
        // rfind with position 0 tests just the start of the word, so this keeps the words that
        // begin with dots, one leader for each contents line.
        if (leader.text.rfind("...", 0) != 0) continue;
        leaderEnds.push_back(leader.xMax);
        // Stays 0 if the line has no word beginning with "picture"; the line then gives no start
        // page and fails the comparison of the ends.
        double countEnd = 0;
        for (const Word& w : all) {
            if (w.yMin == leader.yMin && w.text.rfind("picture", 0) == 0) countEnd = w.xMax;
        }
        countEnds.push_back(countEnd);
        for (const Word& w : all) {
            // The number of pictures is made of digits too, but stands left of the word "picture".
            // Taking only what begins to its right leaves the page number.
            if (w.yMin == leader.yMin && countEnd > 0 && w.xMin > countEnd &&
                w.text.find_first_not_of("0123456789") == std::string::npos)
                startPages.push_back(w.text);
        }
    }
    ASSERT_EQ(leaderEnds.size(), 4u);
    ASSERT_EQ(countEnds.size(), 4u);
    for (std::size_t i = 1; i < 4; ++i) {
        // Half a point of tolerance allows for rounding in the positions; a shift of a whole
        // character would be larger.
        EXPECT_NEAR(leaderEnds[i], leaderEnds[0], 0.5) << i;
        EXPECT_NEAR(countEnds[i], countEnds[0], 0.5) << i;
    }
    // The empty category has no page to start on.
    EXPECT_EQ(startPages, (std::vector<std::string>{"2", "3", "4"}));
}

TEST_F(PdfAlbum, LabelsTellSameNamedPicturesApartAndShowKeywords) {
    // Both files have the same base name, and their parent directories tell them apart. One
    // directory is therefore the least that the label has to show.
    const std::string first = dir.subdir("trip/2019") + "/IMG_0077.JPG";
    const std::string second = dir.subdir("trip/2020") + "/IMG_0077.JPG";
    ASSERT_TRUE(writeTestPicture(first, 320, 240, 1));
    ASSERT_TRUE(writeTestPicture(second, 320, 240, 2));
    const std::string longCaption =
        "The lighthouse at the end of the pier on the first evening of the summer, with the "
        "fishing boats coming back and the gulls following them in, long after sunset";
    AlbumSpec spec;
    spec.tabs = {{"Trip", {{first, longCaption, "sea, light"}, {second, "Harbour", ""}}}};
    const std::string pdf = dir.file("labels.pdf");
    printAlbum(dir.file("LABELS.ALB"), spec, pdf, kLabelCaption | kLabelKeywords | kLabelPath);
    const std::string page = pageText(pdf, 2);
    EXPECT_NE(page.find("2019/IMG_0077.JPG"), std::string::npos) << page;
    EXPECT_NE(page.find("2020/IMG_0077.JPG"), std::string::npos) << page;
    EXPECT_EQ(page.find("trip/2019"), std::string::npos) << page;  // no more than it takes
    EXPECT_NE(page.find("sea, light"), std::string::npos) << page;
    // Two lines of the caption, the second cut with an ellipsis (the text
    // behind the ellipsis stays in the file, as text that is not shown).
    std::string raw;
    // Raw mode keeps the order in which the text was drawn, so the keywords follow the caption
    // directly instead of being mixed with the neighbouring picture's label.
    ASSERT_TRUE(runCommand("pdftotext -raw -f 2 -l 2 " + quoted(pdf) + " -", raw));
    const std::size_t from = raw.find("The lighthouse"), to = raw.find("sea, light");
    // These checks must stop the test, since the count below builds iterators from both positions
    // and needs `from` to come before `to`.
    ASSERT_NE(from, std::string::npos) << raw;
    ASSERT_NE(to, std::string::npos) << raw;
    ASSERT_LT(from, to) << raw;
    // One line end after the first caption line and one after the second. A third caption line
    // would make it 3.
    EXPECT_EQ(std::count(raw.begin() + long(from), raw.begin() + long(to), '\n'), 2) << raw;
}

// The font families fontconfig says cover `language`, without spaces, as
// pdffonts names them.
std::vector<std::string> familiesFor(const std::string& language) {
    std::string out;
    // fc-list prints one line for each matching font, holding its family names separated by
    // commas. Without a match the list is empty, and anyCovers then answers false.
    runCommand("fc-list ':lang=" + language + "' family", out);
    std::vector<std::string> families;
    std::size_t start = 0;
    while (start < out.size()) {
        std::size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        std::string line = out.substr(start, end - start);
        start = end + 1;
        // For "A,B" the first turn takes "A" and moves to 2; the second finds no comma, takes "B"
        // up to the size 3 and moves to 4, which ends the loop.
        for (std::size_t at = 0; at <= line.size();) {  // "A,B" names one font twice
            const std::size_t comma = std::min(line.find(',', at), line.size());
            std::string family = line.substr(at, comma - at);
            family.erase(std::remove(family.begin(), family.end(), ' '), family.end());
            if (!family.empty()) families.push_back(family);
            at = comma + 1;
        }
    }
    return families;
}

// The families of the fonts embedded in `pdf` ("ABCDEF+NotoSansCJKjp-Regular"
// gives "NotoSansCJKjp").
std::vector<std::string> embeddedFamilies(const std::string& pdf) {
    std::string out;
    runCommand("pdffonts " + quoted(pdf), out);
    std::vector<std::string> families;
    std::size_t start = 0;
    int row = 0;
    while (start < out.size()) {
        std::size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(start, end - start);
        start = end + 1;
        // The first two rows are the column heads and the rule beneath them.
        if (row++ < 2 || line.empty()) continue;
        std::string name = line.substr(0, line.find(' '));
        if (const auto plus = name.find('+'); plus != std::string::npos)
            name = name.substr(plus + 1);
        // Cuts off the style after the hyphen; a name without one is kept whole.
        families.push_back(name.substr(0, name.find('-')));
    }
    return families;
}

bool anyCovers(const std::vector<std::string>& embedded, const std::vector<std::string>& families) {
    for (const std::string& font : embedded) {
        for (const std::string& family : families) {
            // Case is ignored because the two sources spell a family differently: fontconfig's
            // "Noto Sans CJK JP" becomes "NotoSansCJKJP", while the PDF may name it
            // "NotoSansCJKjp".
            if (strcasecmp(font.c_str(), family.c_str()) == 0) return true;
        }
    }
    return false;
}

TEST_F(PdfAlbum, CaptionsInEveryScriptPrintWithRealGlyphs) {
    if (!haveProgram("pdffonts") || !haveProgram("fc-list") || !haveProgram("pdftoppm"))
        GTEST_SKIP() << "pdffonts, pdftoppm or fc-list not installed";
    const std::string picture = dir.file("one.jpg");
    ASSERT_TRUE(writeTestPicture(picture, 160, 120, 3));
    const struct Case {
        const char* language;
        std::string caption;
    } cases[] = {
        {"ja",
         "\xE5\xAF\x8C\xE5\xA3\xAB\xE5\xB1\xB1\xE3\x81\xAE\xE5\xA4\x95\xE7\x84\xBC\xE3\x81\x91"},
        {"ar", "\xD8\xBA\xD8\xB1\xD9\x88\xD8\xA8 \xD8\xA7\xD9\x84\xD8\xB4\xD9\x85\xD8\xB3"},
        {"he", "\xD7\xA9\xD7\xA7\xD7\x99\xD7\xA2\xD7\x94"},
        {"ru", "\xD0\x97\xD0\xB0\xD0\xBA\xD0\xB0\xD1\x82"},
        {"el",
         "\xCE\x97\xCE\xBB\xCE\xB9\xCE\xBF\xCE\xB2\xCE\xB1\xCF\x83\xCE\xAF\xCE\xBB\xCE\xB5\xCE\xB9"
         "\xCE\xB1"},
        // An emoji: drawn from the colour font as a picture, not as text.
        {"und-zsye", "\xF0\x9F\x8C\x85"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        AlbumSpec spec;
        spec.tabs = {{"Sunset", {{picture, c.caption, ""}}}};
        // Each language has a file of its own; ja.pdf is read once more after the loop and must
        // not be overwritten.
        const std::string pdf = dir.file(std::string(c.language) + ".pdf");
        // 0 means that a glyph was found for each character. The last argument turns off leak
        // checks around close for the Japanese case, whose font may be an OpenType one.
        EXPECT_EQ(printAlbum(dir.file("SCRIPT.ALB"), spec, pdf, 0, std::string(c.language) == "ja"),
                  0);
        const std::vector<std::string> embedded = embeddedFamilies(pdf);
        if (std::string(c.language) != "und-zsye") {
            // One matching font is enough. The page also carries Latin text, whose fonts may be
            // embedded beside it.
            EXPECT_TRUE(anyCovers(embedded, familiesFor(c.language)))
                << "no font for " << c.language << " among the " << embedded.size() << " embedded";
        }
        // The page renders.
        std::string out;
        EXPECT_TRUE(runCommand(
            "pdftoppm -png -r 30 -f 2 -l 2 " + quoted(pdf) + " " + quoted(dir.file("page")), out));
    }
    // The check can fail: a character no font has is counted.
    AlbumSpec nowhere;
    nowhere.tabs = {{"Sunset", {{picture, "\xF3\xBF\xBF\xBD", ""}}}};  // U+FFFFD, private use
    EXPECT_GT(printAlbum(dir.file("NOWHERE.ALB"), nowhere, dir.file("nowhere.pdf")), 0);
    // The Japanese caption comes back out of the PDF as it went in.
    EXPECT_NE(pageText(dir.file("ja.pdf"), 2).find(cases[0].caption), std::string::npos);
}

// Needs no poppler, so these tests run even where the PdfAlbum ones are skipped.
class Thumbnails : public ::testing::Test {
protected:
    std::string picture(const std::string& name, int width, int height) {
        const std::string path = dir.file(name);
        EXPECT_TRUE(writeTestPicture(path, width, height, width + height));
        return path;
    }
    TempDir dir{"thumbs"};
};

TEST_F(Thumbnails, FitTheirBoxWithTheirShapeAndCarryTheirJpeg) {
    // The smaller of the two ratios decides: 640 by 480 in 400 by 150 is scaled by 150/480 =
    // 0.3125, which gives 200 by 150. In the last case the ratio would be 4, and the picture keeps
    // its own size.
    const struct Case {
        int width, height, boxWidth, boxHeight, expectWidth, expectHeight;
    } cases[] = {
        {640, 480, 200, 200, 200, 150},
        {480, 640, 200, 200, 150, 200},
        {640, 480, 400, 150, 200, 150},
        {100, 80, 400, 400, 100, 80},  // never enlarged
    };
    for (const Case& c : cases) {
        // Packs both widths into one number for the failure message: 640 and 200 read as 6400200.
        SCOPED_TRACE(c.width * 10000 + c.boxWidth);
        const std::string path = picture("p.jpg", c.width, c.height);
        cairo_surface_t* surface = makeThumbnail(path, c.boxWidth, c.boxHeight, 85);
        ASSERT_NE(surface, nullptr);
        EXPECT_EQ(cairo_image_surface_get_width(surface), c.expectWidth);
        EXPECT_EQ(cairo_image_surface_get_height(surface), c.expectHeight);
        const unsigned char* jpeg = nullptr;
        unsigned long bytes = 0;
        // The bytes belong to the surface, so they are neither freed here nor used after the
        // surface is destroyed.
        cairo_surface_get_mime_data(surface, CAIRO_MIME_TYPE_JPEG, &jpeg, &bytes);
        ASSERT_GT(bytes, 2u);
        // 0xFF 0xD8 is the marker every JPEG stream starts with.
        EXPECT_EQ(jpeg[0], 0xFF);
        EXPECT_EQ(jpeg[1], 0xD8);
        // The pixels are the picture's: white in the disc at the centre.
        cairo_surface_flush(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        // A row is `stride` bytes long and a pixel 4 bytes. For 200 by 150 this reads row 75,
        // column 100; the low byte of the pixel is its blue part.
        const auto centre = *reinterpret_cast<const std::uint32_t*>(
            data + (c.expectHeight / 2) * stride + (c.expectWidth / 2) * 4);
        // Pure white would be 255; the margin allows for what JPEG compression and shrinking
        // change.
        EXPECT_GE(centre & 0xFF, 240u);
        // The caller owns each surface makeThumbnail returns and has to destroy it. The failures
        // below return null and leave nothing to free.
        cairo_surface_destroy(surface);
    }
    dir.writeFile("text.jpg", "plain text");
    EXPECT_EQ(makeThumbnail(dir.file("text.jpg"), 100, 100, 85), nullptr);
    EXPECT_EQ(makeThumbnail(dir.file("absent.jpg"), 100, 100, 85), nullptr);
    EXPECT_EQ(makeThumbnail("", 100, 100, 85), nullptr);
}

// The workers of a print shrink pictures at the same moment, each by a
// factor of its own, and libvips builds and frees a loop for each shrink.
// With libvips set up as printing sets it up, that is safe: it once
// crashed now and then.
TEST_F(Thumbnails, ShrinkingOnManyWorkersAtOnceIsSafe) {
    // The first thumbnail brings in libvips with the loader's settings. It has to come before the
    // threads, which call libvips directly.
    cairo_surface_t* first = makeThumbnail(picture("p.jpg", 96, 72), 50, 50, 85);
    ASSERT_NE(first, nullptr);
    cairo_surface_destroy(first);
    constexpr int kWorkers = 16, kEach = 600;
    std::vector<int> shrunk(kWorkers, 0);
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        // The counters are shared by reference, but each worker writes only its own element, so
        // they need no lock; they are read after the joins. `w` is copied because the loop
        // variable goes on changing.
        workers.emplace_back([&shrunk, w] {
            for (int i = 0; i < kEach; ++i) {
                VipsImage* black = nullptr;
                VipsImage* in = nullptr;
                VipsImage* out = nullptr;
                // The scale runs from 0.3 to 0.9 in seven steps: worker 2 in turn 6 has 8 % 7 = 1
                // and so 0.4. Neighbouring workers use different scales in the same turn.
                if (vips_black(&black, 64, 64, "bands", 3, NULL) == 0 &&
                    vips_cast_uchar(black, &in, NULL) == 0 &&
                    vips_resize(in, &out, 0.3 + (w + i) % 7 * 0.1, NULL) == 0) {
                    // libvips works lazily: vips_resize just sets up the operation, and copying
                    // the result to memory makes it compute the pixels.
                    if (VipsImage* pixels = vips_image_copy_memory(out)) {
                        ++shrunk[w];
                        g_object_unref(pixels);
                    }
                }
                // Runs after a failed step too; images that were not created are still null and
                // are passed over.
                for (VipsImage* image : {out, in, black})
                    if (image != nullptr) g_object_unref(image);
            }
        });
    }
    for (std::thread& worker : workers) worker.join();
    for (int w = 0; w < kWorkers; ++w) EXPECT_EQ(shrunk[w], kEach) << "worker " << w;
}

TEST_F(Thumbnails, DecodeAheadWithinTheirBound) {
    std::vector<std::string> paths;
    for (int i = 0; i < 30; ++i)
        paths.push_back(picture("t" + std::to_string(i) + ".jpg", 160, 120));
    ThumbnailLoader::Options options;
    options.threads = 3;
    // With room for 4 and 30 pictures asked for, the workers have to wait for take to free a
    // place.
    options.inMemory = 4;
    ThumbnailLoader loader(options);
    EXPECT_EQ(loader.threads(), 3);
    EXPECT_EQ(loader.limit(), 4);
    for (const std::string& path : paths) loader.request(path, 80, 80);
    loader.request(paths[0], 80, 80);  // already asked for: no second decoding
    // The workers fill the bound and stop there until something is taken.
    for (int wait = 0; loader.decodedAhead() < 4 && wait < 60000; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(loader.held(), 4);
    // Goes through the paths in the order they were requested; each picture taken makes room for a
    // worker to decode another.
    for (const std::string& path : paths) {
        cairo_surface_t* surface = loader.take(path, 80, 80);
        ASSERT_NE(surface, nullptr) << path;
        EXPECT_EQ(cairo_image_surface_get_width(surface), 80);
        EXPECT_EQ(cairo_image_surface_get_height(surface), 60);
        cairo_surface_destroy(surface);
    }
    EXPECT_LE(loader.peakHeld(), 4);
    // Nothing is left over, so the repeated request for the first picture did not leave a second
    // copy behind.
    EXPECT_EQ(loader.held(), 0);
    EXPECT_GE(loader.decodedAhead(), 4);
}

TEST_F(Thumbnails, AnnouncedPicturesNeverTakenBlockNothing) {
    std::vector<std::string> paths;
    for (int i = 0; i < 8; ++i) paths.push_back(picture("u" + std::to_string(i) + ".jpg", 64, 48));
    ThumbnailLoader::Options options;
    options.threads = 2;
    options.inMemory = 2;
    {
        ThumbnailLoader loader(options);
        for (const std::string& path : paths) loader.request(path, 32, 32);
        // The first two may fill the bound for good; the last is still had.
        cairo_surface_t* last = loader.take(paths.back(), 32, 32);
        ASSERT_NE(last, nullptr);
        cairo_surface_destroy(last);
        // This picture was never requested, yet take has to deliver it, also with the places
        // occupied.
        cairo_surface_t* unasked = loader.take(picture("v.jpg", 64, 48), 32, 32);
        ASSERT_NE(unasked, nullptr);
        cairo_surface_destroy(unasked);
        // A file that does not exist gives null at once and does not disturb the loader.
        EXPECT_EQ(loader.take(dir.file("absent.jpg"), 32, 32), nullptr);
    }  // the rest are dropped with the loader
}

// Every way a picture file can fail to print, found before a pixel is
// decoded; nothing blocks on a FIFO or a device in a picture's place.
TEST_F(Thumbnails, PicturesAreCheckedBeforeTheyAreDecoded) {
    const std::string good = picture("good.jpg", 640, 480);
    // Opening a FIFO for reading waits until someone writes to it, so the kind of file has to be
    // known before it is opened in the ordinary way.
    ASSERT_EQ(::mkfifo(dir.file("fifo.jpg").c_str(), 0644), 0);
    // A link to a device that never runs out of bytes. The check has to judge what the link leads
    // to, and the link to good.jpg shows that links as such are accepted.
    ASSERT_EQ(::symlink("/dev/zero", dir.file("zero.jpg").c_str()), 0);
    ASSERT_EQ(::symlink(good.c_str(), dir.file("link.jpg").c_str()), 0);
    dir.subdir("folder.jpg");
    dir.writeFile("text.jpg", "plain text");
    // 40 bytes keep the start of the JPEG, so it is still recognised as one and reported as cut
    // short, unlike the plain text.
    dir.writeFile("cut.jpg", TempDir::readFile(good).substr(0, 40));
    dir.writeFile("empty.jpg", "");
    // The header claims 10,000,000,000 pixels in a small file, so the refusal has to come from the
    // claimed size and not from the file's length.
    dir.writeFile("bomb.png", pngClaiming(100000, 100000));
    dir.writeFile("wide.png", pngClaiming(1u << 20, 1));
    // The pixel limit is inclusive: 640 by 480 is 307,200 pixels, which passes at that limit and
    // fails at 307,199. wide.png tests the same edge with 1,048,576 pixels in a single row.
    const struct Case {
        std::string name;
        long long maxPixels;
        PictureCheck expected;
    } cases[] = {
        {"good.jpg", kDefaultMaxPixels, PictureCheck::Ok},
        {"link.jpg", kDefaultMaxPixels, PictureCheck::Ok},
        {"good.jpg", 640 * 480, PictureCheck::Ok},
        {"good.jpg", 640 * 480 - 1, PictureCheck::TooLarge},
        {"bomb.png", kDefaultMaxPixels, PictureCheck::TooLarge},
        {"wide.png", 1 << 20, PictureCheck::Ok},  // within the limit: decoded, cut or not
        {"wide.png", (1 << 20) - 1, PictureCheck::TooLarge},
        {"absent.jpg", kDefaultMaxPixels, PictureCheck::Missing},
        {"fifo.jpg", kDefaultMaxPixels, PictureCheck::NotRegular},
        {"zero.jpg", kDefaultMaxPixels, PictureCheck::NotRegular},
        {"folder.jpg", kDefaultMaxPixels, PictureCheck::NotRegular},
        {"text.jpg", kDefaultMaxPixels, PictureCheck::Undecodable},
        {"cut.jpg", kDefaultMaxPixels, PictureCheck::CutShort},
        {"empty.jpg", kDefaultMaxPixels, PictureCheck::Empty},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " " + std::to_string(c.maxPixels));
        const std::string path = dir.file(c.name);
        EXPECT_EQ(checkPicture(path, c.maxPixels), c.expected);
        PictureCheck why = PictureCheck::Ok;
        // The thumbnail has to report the same reason as the check alone, and to give a surface
        // exactly when that reason is Ok.
        cairo_surface_t* surface = makeThumbnail(path, 200, 200, 85, c.maxPixels, &why);
        EXPECT_EQ(why, c.expected);
        EXPECT_EQ(surface != nullptr, c.expected == PictureCheck::Ok);
        if (surface != nullptr) cairo_surface_destroy(surface);
    }
    if (::geteuid() != 0) {  // root reads whatever the mode says
        const std::string locked = picture("locked.jpg", 64, 48);
        // Mode 0 takes away every permission, so the file exists but cannot be opened for reading.
        ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
        EXPECT_EQ(checkPicture(locked), PictureCheck::Unreadable);
    }
}

// A picture whose decoder would need more than the decoding budget is
// refused from its header, never decoded; the same pixels stored row by
// row decode within it. Interlacing makes the difference.
TEST_F(Thumbnails, APictureOverTheDecodingBudgetIsRefusedBeforeItIsDecoded) {
    const std::string interlaced = dir.file("interlaced.png"), rows = dir.file("rows.png");
    ASSERT_TRUE(writePlainPng(interlaced, 1000, 1000, true));
    ASSERT_TRUE(writePlainPng(rows, 1000, 1000, false));
    // The 4 MiB every decoder holds and 1,000 rows of 3,000 bytes: 6.9 MiB
    // row by row; the interlaced one's whole frame besides: 9.7 MiB.
    const long long budget = 8LL << 20;
    EXPECT_EQ(checkPicture(interlaced, kDefaultMaxPixels, budget), PictureCheck::TooCostly);
    EXPECT_EQ(checkPicture(rows, kDefaultMaxPixels, budget), PictureCheck::Ok);
    EXPECT_EQ(checkPicture(interlaced), PictureCheck::Ok);  // within the default limit

    ThumbnailLoader::Options options;
    options.threads = 2;
    options.decodeBudget = budget;
    options.decodeLimit = budget;
    ThumbnailLoader loader(options);
    EXPECT_EQ(loader.decodeBudget(), budget);
    loader.request(interlaced, 200, 200);
    PictureCheck why = PictureCheck::Ok;
    // A refusal reaches the caller of take as null with the reason in `why`, just as checkPicture
    // gives it.
    EXPECT_EQ(loader.take(interlaced, 200, 200, &why), nullptr);
    EXPECT_EQ(why, PictureCheck::TooCostly);
    EXPECT_EQ(loader.peakDecodingBytes(), 0) << "nothing of it was decoded";
    // Was not requested, so take has it decoded on demand, and the peak below shows that this
    // decoding is counted against the budget as well.
    cairo_surface_t* surface = loader.take(rows, 200, 200, &why);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(why, PictureCheck::Ok);
    EXPECT_EQ(cairo_image_surface_get_width(surface), 200);
    cairo_surface_destroy(surface);
    EXPECT_GT(loader.peakDecodingBytes(), 0);
    EXPECT_LE(loader.peakDecodingBytes(), budget);
}

// The printer weighs a picture as it decodes it for its box: a JPEG shrunk
// on load to a small box fits a budget its full size would not; an
// interlaced PNG decodes whole whatever the box.
TEST_F(Thumbnails, ThePrinterWeighsEachPictureAtTheSizeItPrints) {
    const std::string jpeg = picture("large.jpg", 1000, 1000);
    const std::string interlaced = dir.file("interlaced.png");
    ASSERT_TRUE(writePlainPng(interlaced, 1000, 1000, true));
    // In bytes: the budget is 5,242,880. The JPEG needs 4,194,304 + 1000 × 3,000 = 7,194,304 at
    // full size, and 4,194,304 + 250 × 750 = 4,381,804 at a quarter.
    const long long budget = 5LL << 20;  // the JPEG: 6.9 MiB at its size, 4.2 at 1/4
    // checkPicture is given no box and weighs the full size, so it refuses the JPEG that the
    // printer draws below.
    EXPECT_EQ(checkPicture(jpeg, kDefaultMaxPixels, budget), PictureCheck::TooCostly);
    TPdfPrinter::Options options;
    options.threads = 2;
    options.decodeBudget = budget;
    options.decodeLimit = budget;
    TPdfPrinter printer(dir.file("out.pdf"), TPdfPrinter::Paper::A4, options);
    printer.startPage();
    // A box of 250 for a picture of 1000 allows exactly the quarter size reckoned above.
    printer.drawPicture(jpeg.c_str(), {0, 0, 250, 250});
    printer.drawPicture(interlaced.c_str(), {0, 300, 250, 250});
    printer.endPage();
    ASSERT_TRUE(printer.close());
    // A refused picture does not fail the job: close succeeds, and the picture is listed with its
    // path and the reason. The JPEG is absent from the list because it was printed.
    ASSERT_EQ(printer.placeholders().size(), 1u);
    EXPECT_EQ(printer.placeholders()[0].path, interlaced);
    EXPECT_EQ(printer.placeholders()[0].why, PictureCheck::TooCostly);
}

// The loader's work in flight is bounded by its memory budget as well as
// by its count; a budget below one thumbnail still lets one through.
TEST_F(Thumbnails, MemoryBudgetBoundsWhatIsDecodedAhead) {
    std::vector<std::string> paths;
    for (int i = 0; i < 12; ++i)
        paths.push_back(picture("m" + std::to_string(i) + ".jpg", 320, 240));
    // 8 bytes for each pixel of the box and 1 MiB on top: 204,800 + 1,048,576 = 1,253,376. It goes
    // by the box, not by the 160 × 120 the picture ends up with.
    const long long one = 8LL * 160 * 160 + (1LL << 20);  // the loader's estimate for 160 × 160
    const struct Case {
        long long budget;
        int most;
    } cases[] = {{one * 5 / 2, 2}, {1, 1}, {one * 20, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.budget);
        ThumbnailLoader::Options options;
        options.threads = 4;
        options.inMemory = 6;
        options.memoryBudget = c.budget;
        ThumbnailLoader loader(options);
        EXPECT_EQ(loader.memoryBudget(), c.budget);
        for (const std::string& path : paths) loader.request(path, 160, 160);
        for (int wait = 0; loader.decodedAhead() < c.most && wait < 60000; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(loader.held(), c.most);
        for (const std::string& path : paths) {
            cairo_surface_t* surface = loader.take(path, 160, 160);
            ASSERT_NE(surface, nullptr) << path;
            cairo_surface_destroy(surface);
        }
        // The peak is read after all twelve have been taken, so refilling the freed places did not
        // go past the bound either.
        EXPECT_EQ(loader.peakHeld(), c.most);
        // The larger of the two values covers the budget of 1 byte, where the single picture let
        // through exceeds the budget by itself.
        EXPECT_LE(loader.peakBytes(), std::max(c.budget, one));
    }
}

TEST_F(Thumbnails, ThreadsFollowTheProcessorsTheProcessMayUse) {
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    EXPECT_EQ(usableProcessors(), CPU_COUNT(&before));
    // Looks for a processor the process is already allowed to use, because an affinity mask with
    // no permitted processor is refused. The mask just read has at least one, so the search ends.
    int first = 0;
    while (!CPU_ISSET(first, &before)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    // 0 means the calling thread, and threads started from it inherit the mask.
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(usableProcessors(), 1);
    {
        // Default options on one processor give one worker but still six places for decoded
        // pictures. The block ends the loader before the mask is put back.
        ThumbnailLoader loader({});
        EXPECT_EQ(loader.threads(), 1);
        EXPECT_EQ(loader.limit(), 6);
    }
    // Has to be reached even when a check above fails, since later tests run in the same process;
    // the checks in between are therefore EXPECTs, which go on.
    ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
    // The memory budget bounds them too: a decoder for every 4 MiB.
    const int usable = std::min(CPU_COUNT(&before), 16);
    // 16 MiB divided by 4 MiB gives 4 threads, and a budget of 1 byte still leaves one. 1 GiB
    // would allow 256, so the processors, at most 16, decide. With 0 the expected bound is 12.
    const struct Case {
        long long budget;
        int threads;
    } cases[] = {
        {0, std::min(usable, 12)}, {16LL << 20, std::min(usable, 4)}, {1, 1}, {1LL << 30, usable}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.budget);
        ThumbnailLoader::Options options;
        options.memoryBudget = c.budget;
        ThumbnailLoader loader(options);
        EXPECT_EQ(loader.threads(), c.threads);
    }
}

}  // namespace
