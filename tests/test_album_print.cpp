// Printing an album through a recording printer, notebook and meter: the
// order of the calls, the pages each category takes, what the tabs and
// contents entries are handed, both failures, cancelling at every point,
// and the date stamp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "album/album.h"
#include "album/album_view.h"
#include "platform/objects/can.h"
#include "platform/objects/item.h"
#include "platform/objects/tab.h"
#include "platform/objects/tocitem.h"
#include "support/album_files.h"
#include "support/recording_notebook.h"
#include "support/recording_printer.h"
#include "support/temp_dir.h"
#include "support/test_meter.h"

namespace {

// A contents line as a printer without pictures prints it.
std::string tocLine(const char* title, int count, int startPage = 0) {
    char line[200];
    // Uses the printer's own formatter, so the print tests check which title, count and page are
    // handed over; the layout of the line is checked in the ContentsLine test. A start page of 0
    // leaves the page part off.
    TPrinter::formatContentsLine(line, sizeof line, title, count, startPage);
    return std::string("printLine(") + line + ")";
}

// An album file with Holidays (25 pictures), Empty and Cats (3).
bool writeFamily(const std::string& path) {
    AlbumSpec spec;
    TabSpec holidays{"Holidays", {}};
    // At twelve a page, 25 pictures make two full pages and a third with one picture. The paths
    // run from /p/h0 to /p/h24, so the first path on a page tells where that page began.
    for (int i = 0; i < 25; ++i) holidays.pictures.push_back({"/p/h" + std::to_string(i), "", ""});
    spec.tabs = {holidays,
                 {"Empty", {}},
                 {"Cats", {{"/p/c0", "", ""}, {"/p/c1", "", ""}, {"/p/c2", "", ""}}}};
    return writeAlbumFile(path, spec);
}

// Holds the date that july3rd1993 gives, so the two have to change together.
const char* const kFoot = "Printed by Tirvanelle on 7/3/93";

void july3rd1993(int& year, int& month, int& day) {
    year = 1993;
    month = 7;
    day = 3;
}

// Fixes the clock for a test and gives the system clock back afterwards.
struct FixedDate {
    // The source is one setting for the whole program. These objects do not stack: when an inner
    // one ends, the system clock is back, not the date of the outer one.
    explicit FixedDate(DateSource source = july3rd1993) { setDateSource(source); }
    ~FixedDate() { setDateSource(nullptr); }
};

// A tab that writes down what the print operation hands it, then prints
// as a real tab does; it can be told to fail.
class ProbeTab : public TTab {
public:
    // The addresses of the counter and the work record are kept to show that the categories share
    // them. The counter's value is copied as well, since it moves on after the call.
    struct ImagesCall {
        int first, remaining, imageOption;
        const int* counter;
        int counterBefore;
        const TPrintWork* work;
        const TModule* module;
        unsigned flags;
    };
    struct TocCall {
        int tocOption, half;
    };

    // The items are built with the album's string dictionary and bag manager, so the album has to
    // outlive the probe. A probe "A" with two pictures holds /p/A/0.jpg and /p/A/1.jpg.
    ProbeTab(TAlbum& album, const std::string& name, int pictures)
        : TTab(0, name.c_str(), album.getPStrDict(), album.getPBagMngr()) {
        for (int i = 0; i < pictures; ++i) {
            const std::string path = "/p/" + name + "/" + std::to_string(i) + ".jpg";
            getCan()->append(
                new TItem(0, path.c_str(), "", "", album.getPStrDict(), album.getPBagMngr(), this));
        }
    }

    int printImages(TPrinter* printer, int first, int remaining, int imageOption, TMetrDlg* meter,
                    int& counter, TModule* module, unsigned imageFlags, TPrintWork& work) override {
        // Recorded before the failure is decided, so a call that answers 0 is counted too. A
        // failing call returns without reaching the real tab and prints none of its pictures.
        images.push_back(
            {first, remaining, imageOption, &counter, counter, &work, module, imageFlags});
        if (int(images.size()) == failImagesAt) return 0;
        return TTab::printImages(printer, first, remaining, imageOption, meter, counter, module,
                                 imageFlags, work);
    }
    int printTOCLine(TPrinter* printer, int tocOption, int half, TMetrDlg* meter) override {
        // Noted first for the same reason as in printImages: a refused contents line still shows
        // up in toc.
        toc.push_back({tocOption, half});
        if (failToc) return 0;
        return TTab::printTOCLine(printer, tocOption, half, meter);
    }

    std::vector<ImagesCall> images;
    std::vector<TocCall> toc;
    int failImagesAt = 0;  // the n-th printImages call (from 1) answers 0
    bool failToc = false;
};

class AlbumPrint : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir.file("FAMILY.ALB");
        ASSERT_TRUE(writeFamily(path));
        album = std::make_unique<TAlbum>(&notebook, path.c_str());
        // The view learns of the album before initialize runs. The calls recorded during that are
        // then cleared, so the tests count only what print itself causes.
        notebook.setAlbum(album.get());
        ASSERT_EQ(album->initialize(0, 0, 0), kAlbumOk);
        notebook.clearCalls();
    }

    // The whole album, its own tabs, with the contents page.
    int printAll(int withContents = 1) {
        CAN* tabs = album->getCurrentTabCan();
        return album->print(&printer, tabs, tabs, 4, 5, withContents, 1, &meter, nullptr, 9);
    }
    // A container of probe tabs (the probes stay the test's).
    CAN* probes(const std::vector<ProbeTab*>& tabs) {
        // The container is kept in the fixture so that the returned pointer stays good until the
        // next call to probes or a reset; each call replaces the container before.
        can = std::make_unique<CAN>();
        for (ProbeTab* t : tabs) can->append(t);
        return can.get();
    }
    std::vector<std::string> notebookCalls(const std::string& name) const {
        std::vector<std::string> out;
        for (const auto& call : notebook.calls())
            if (call.name == name) out.push_back(call.text);
        return out;
    }

    TempDir dir{"print"};
    std::string path;
    // Declared before the album, so it is destroyed after it: the album keeps a pointer to this
    // view for its whole life.
    RecordingNotebook notebook;
    std::unique_ptr<TAlbum> album;
    RecordingPrinter printer;
    TestMeter meter;
    std::unique_ptr<CAN> can;
    // In force from the fixture's construction to its end, so every print in these tests carries
    // the 1993 date unless a test sets a source of its own.
    FixedDate date;
};

TEST_F(AlbumPrint, ContentsPageThenThePagesOfEachCategory) {
    EXPECT_EQ(printAll(), 1);

    const std::vector<std::string> calls = printer.calls();
    // The seventeenth call is the startPage of the first Holidays page. Including it shows that
    // nothing comes between the end of the contents page and the next page.
    const std::vector<std::string> contents(calls.begin(), calls.begin() + 17);
    EXPECT_EQ(contents, (std::vector<std::string>{
                            "getDC()",
                            "setXOffset(0)",
                            "setYOffset(0)",
                            "startPage()",
                            "setFont(16,18)",
                            "putControl(0x8002)",
                            "printLine(Album FAMILY.ALB)",
                            "putControl(0x8002)",
                            "putControl(0x8002)",
                            std::string("setFooter(") + kFoot + ",16,8)",
                            tocLine("Holidays", 25, 2),
                            tocLine("Empty", 0),
                            tocLine("Cats", 3, 5),
                            "setFont(16,8)",
                            std::string("printFooter(") + kFoot + ")",
                            "endPage()",
                            "startPage()",
                        }));

    // One contents page, three pages of Holidays, none of Empty, one of Cats.
    ASSERT_EQ(printer.pages().size(), 5u);
    EXPECT_EQ(printer.pagesEnded(), 5);
    EXPECT_TRUE(printer.strayLines().empty());
    const std::vector<std::string> headings = {"Album FAMILY.ALB", "Holidays Images",
                                               "Holidays Images", "Holidays Images", "Cats Images"};
    const std::vector<std::string> firstPictures = {"", "/p/h0", "/p/h12", "/p/h24", "/p/c0"};
    // Contents: heading, three entries and foot line make 5. Category pages: heading and foot line
    // plus the pictures, so 12 + 2, 12 + 2, 1 + 2 and 3 + 2.
    const std::vector<std::size_t> lines = {5, 14, 14, 3, 5};
    for (std::size_t i = 0; i < 5; ++i) {
        const auto& page = printer.pages()[i].lines;
        ASSERT_EQ(page.size(), lines[i]) << i;
        EXPECT_EQ(page[0], headings[i]);
        // The contents page prints its foot line after the three entries, at index 4. A category
        // page prints it straight after the heading, before any picture, at index 1.
        EXPECT_EQ(page[i == 0 ? 4 : 1], kFoot);
        if (i > 0) {
            EXPECT_EQ(page[2], firstPictures[i]);
        }
    }

    // The capacity is asked for once with all the tabs together and then once for each category,
    // the empty one included.
    EXPECT_EQ(
        notebookCalls("pageCapacity"),
        (std::vector<std::string>{"pageCapacity(tabs,300,300)", "pageCapacity(can(25),300,300)",
                                  "pageCapacity(can(0),300,300)", "pageCapacity(can(3),300,300)"}));
    // The first three numbers are the pictures still to print, the page within the category and
    // the category's total: 25, then 25 - 12 = 13, then 1. Empty never gets as far as a page.
    EXPECT_EQ(notebookCalls("printPage"),
              (std::vector<std::string>{
                  std::string("printPage(25,0,25,Holidays Images,") + kFoot + ")",
                  std::string("printPage(13,1,25,Holidays Images,") + kFoot + ")",
                  std::string("printPage(1,2,25,Holidays Images,") + kFoot + ")",
                  std::string("printPage(3,0,3,Cats Images,") + kFoot + ")",
              }));

    // Each category page: frame in font 16/16, centred, then the mode back.
    const std::string pageOpening = std::string("startPage() setFont(16,16) setMode(1) ") +
                                    "printLine(Holidays Images) printFooter(" + kFoot +
                                    ") setMode(0) printLine(/p/h0)";
    EXPECT_NE(printer.log().find(pageOpening), std::string::npos) << printer.log("\n");
    // The offsets and the device context are set up once for the whole print, not for each page.
    EXPECT_EQ(printer.count("setXOffset"), 1);
    EXPECT_EQ(printer.count("getDC"), 1);

    // Meter: the contents phase, then each category, Empty included.
    EXPECT_EQ(meter.count("setText(Table of Contents)"), 1);
    EXPECT_EQ(meter.count("setText(Holidays Images)"), 3);
    EXPECT_EQ(meter.count("setText(Empty Images)"), 0);
    EXPECT_EQ(meter.count("setRange(3)"), 1 + 4);  // contents entries; 12 / 4 per page
    // One for the contents and one for each of the three categories: Empty completes though it has
    // no page and never sets a text.
    EXPECT_EQ(meter.count("complete()"), 1 + 3);
    EXPECT_EQ(meter.cancelQueries(), 11);
    // A step is taken for each contents entry and for each four pictures on a page: 3 for the
    // contents, 12 / 4 = 3 for each full page, and none for the pages of one and three pictures.
    EXPECT_EQ(meter.stepsTaken(), 3 + 3 + 3 + 0 + 0);
}

TEST_F(AlbumPrint, WithoutContentsTheFirstPageIsTheFirstCategorys) {
    EXPECT_EQ(printAll(0), 1);
    // Asking rfind to look at position 0 only makes this a "starts with" test: the log must open
    // with exactly these calls.
    EXPECT_EQ(printer.log().rfind("getDC() setXOffset(0) setYOffset(0) startPage() "
                                  "setFont(16,16) setMode(1) printLine(Holidays Images)",
                                  0),
              0u)
        << printer.log("\n");
    EXPECT_EQ(printer.count("setFooter"), 0);
    EXPECT_EQ(meter.count("setText(Table of Contents)"), 0);
    EXPECT_EQ(printer.pages().size(), 4u);
}

TEST_F(AlbumPrint, TabsSeeTheirPagesAndShareTheCounterAndWorkRecord) {
    // The range is the capacity divided by 4 and the half is the capacity divided by 2, both
    // rounded down: 7 gives 1 and 3, and 1 gives 0 and 0.
    const struct Case {
        int capacity, range, half;
    } cases[] = {{12, 3, 6}, {7, 1, 3}, {25, 6, 12}, {1, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        notebook.setPageCapacity(c.capacity);
        // The three are made afresh for each capacity, so their records start empty. None stands
        // in the middle to show that a category without pictures does not disturb the counter.
        ProbeTab big(*album, "Big", 25), none(*album, "None", 0), small(*album, "Small", 3);
        CAN* tabs = probes({&big, &none, &small});
        RecordingPrinter out;
        TestMeter progress;
        TModule* module = reinterpret_cast<TModule*>(&progress);  // only passed on
        ASSERT_EQ(album->print(&out, tabs, tabs, 4, 5, 1, 0, &progress, module, 0x8123u), 1);

        ASSERT_EQ(big.toc.size(), 1u);
        EXPECT_EQ(big.toc[0].half, c.half);
        EXPECT_EQ(big.toc[0].tocOption, 5);
        // Each category page sets the range once. The contents phase sets it to its number of
        // entries, 3, which cannot be told from the page range at a capacity of 12, hence the one
        // extra there.
        EXPECT_EQ(progress.count("setRange(" + std::to_string(c.range) + ")"),
                  int(big.images.size() + small.images.size()) + (c.range == 3 ? 1 : 0));

        std::vector<int> firsts, remainings;
        for (const auto& call : big.images) {
            firsts.push_back(call.first);
            remainings.push_back(call.remaining);
            EXPECT_EQ(call.imageOption, 4);
            EXPECT_EQ(call.module, module);
            EXPECT_EQ(call.flags, 0x8123u);
        }
        std::vector<int> expectedFirsts, expectedRemainings;
        // Works out the pages by hand: at 7 a page the starts are 0, 7, 14 and 21, with 25, 18, 11
        // and 4 pictures remaining. The remainder runs to the end of the category, not of the
        // page.
        for (int first = 0; first < 25; first += c.capacity) {
            expectedFirsts.push_back(first);
            expectedRemainings.push_back(25 - first);
        }
        EXPECT_EQ(firsts, expectedFirsts);
        EXPECT_EQ(remainings, expectedRemainings);
        EXPECT_TRUE(none.images.empty());
        // The small category's pages continue the counter the big one left.
        ASSERT_FALSE(small.images.empty());
        EXPECT_EQ(small.images[0].counter, big.images[0].counter);
        EXPECT_EQ(small.images[0].work, big.images[0].work);
        EXPECT_EQ(small.images[0].counterBefore, 25);
        // The 1 is the contents page; every other page comes from one printImages call.
        EXPECT_EQ(out.pages().size(), 1 + big.images.size() + small.images.size());
        // Drops the container before the probes it points to leave their scope.
        can.reset();
    }
}

TEST_F(AlbumPrint, AContentsEntryThatFailsStopsThePrinting) {
    ProbeTab a(*album, "A", 2), b(*album, "B", 2), c(*album, "C", 2);
    b.failToc = true;
    CAN* tabs = probes({&a, &b, &c});
    EXPECT_EQ(album->print(&printer, tabs, tabs, 0, 0, 1, 0, &meter, nullptr, 0), 0);
    EXPECT_EQ(a.toc.size(), 1u);
    EXPECT_EQ(b.toc.size(), 1u);
    EXPECT_TRUE(c.toc.empty());
    // No category is begun after the failure, not even A, whose own contents line went well.
    EXPECT_TRUE(a.images.empty());
    // The page still gets its foot line, its completion and its end; the
    // end of step 18 follows and changes nothing.
    const std::string log = printer.log();
    EXPECT_NE(log.find(std::string("printFooter(") + kFoot + ") endPage() endPage()"),
              std::string::npos)
        << log;
    EXPECT_EQ(printer.count("startPage"), 1);
    EXPECT_EQ(printer.pagesEnded(), 1);
    EXPECT_EQ(meter.count("complete()"), 1);
}

TEST_F(AlbumPrint, ACategoryThatFailsLeavesItsPageForTheLastEnd) {
    ProbeTab a(*album, "A", 25), b(*album, "B", 2);
    // With 25 pictures at twelve a page, the second call is the middle page, so the failure falls
    // inside a category that has already printed one page.
    a.failImagesAt = 2;
    CAN* tabs = probes({&a, &b});
    EXPECT_EQ(album->print(&printer, tabs, tabs, 0, 0, 0, 0, &meter, nullptr, 0), 0);
    EXPECT_EQ(a.images.size(), 2u);
    EXPECT_TRUE(b.images.empty());
    EXPECT_EQ(printer.count("startPage"), 2);
    EXPECT_EQ(printer.count("endPage"), 2);  // page 1, then the failed one at the very end
    EXPECT_EQ(printer.pagesEnded(), 2);
    EXPECT_EQ(printer.calls().back(), "endPage()");
    // The contents were not asked for and A never finished, so no phase completed. B was not
    // reached at all.
    EXPECT_EQ(meter.count("complete()"), 0);
}

TEST_F(AlbumPrint, CancellingAtEachPointFinishesWhatBegan) {
    // The eleven questions of a full run: before each of the 3 entries,
    // after the list, then before Holidays, its 3 pages, Empty, Cats and
    // its page.
    const struct Case {
        // Number of the question, counted from 1, that is first answered with yes. A full run asks
        // eleven, so 12 never cancels and its row describes the whole print.
        int at;
        int entries;        // contents lines printed
        bool contentsDone;  // the contents phase completed on the meter
        int pages;          // category pages
        // A category that has begun is completed on the meter even if none of its pages came out:
        // cancelled at 6, before the first page of Holidays, there are no pages but one
        // completion.
        int categoriesDone;
        // Leaving one loop still brings up the questions that follow it. Cancelled at 1, the
        // question after the list and the one before Holidays are asked too, making 3; cancelled
        // at 6, the one before Empty makes 7.
        int queries;  // nothing more is asked once the answer is yes
    } cases[] = {
        {1, 0, false, 0, 0, 3},  {2, 1, false, 0, 0, 4},  {3, 2, false, 0, 0, 5},
        {4, 3, false, 0, 0, 5},  {5, 3, true, 0, 0, 5},   {6, 3, true, 0, 1, 7},
        {7, 3, true, 1, 1, 8},   {8, 3, true, 2, 1, 9},   {9, 3, true, 3, 1, 9},
        {10, 3, true, 3, 2, 10}, {11, 3, true, 3, 3, 11}, {12, 3, true, 4, 3, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        RecordingPrinter out;
        TestMeter progress;
        progress.cancelAtCall(c.at);
        CAN* tabs = album->getCurrentTabCan();
        // Cancelling is not a failure: print answers 1 here, while a tab that fails makes it
        // answer 0.
        EXPECT_EQ(album->print(&out, tabs, tabs, 0, 0, 1, 1, &progress, nullptr, 0), 1);
        ASSERT_FALSE(out.pages().empty());
        // The 2 stands for the heading and the foot line, which are printed even when no entry
        // was.
        EXPECT_EQ(out.pages()[0].lines.size(), std::size_t(2 + c.entries));
        EXPECT_EQ(out.pages()[0].lines.back(), kFoot);
        EXPECT_EQ(int(out.pages().size()) - 1, c.pages);
        EXPECT_EQ(out.pagesEnded(), int(out.pages().size()));
        // Together with the check above, this shows that each page is ended exactly once, with no
        // spare endPage as in the failing contents case.
        EXPECT_EQ(out.count("endPage"), int(out.pages().size()));
        EXPECT_EQ(progress.count("complete()"), (c.contentsDone ? 1 : 0) + c.categoriesDone);
        EXPECT_EQ(progress.cancelQueries(), c.queries);
    }
}

TEST_F(AlbumPrint, EveryPageReadsTheDateAfresh) {
    // Static, so that the lambda can use it without a capture. It is set to 0 separately because
    // the initial value would not come back if the test ran again in the same process.
    static int calls;
    calls = 0;
    FixedDate ticking([](int& year, int& month, int& day) {
        year = 1993;
        month = 7;
        day = 3 + calls++;  // midnight passes between any two pages
    });
    EXPECT_EQ(printAll(), 1);
    ASSERT_EQ(printer.pages().size(), 5u);
    EXPECT_EQ(printer.pages()[0].lines.back(), "Printed by Tirvanelle on 7/3/93");
    // Day 3 goes to the contents page, then 4, 5, 6 and 7 to the category pages. A second reading
    // on any page would shift all the later days, so this also proves one reading a page.
    for (std::size_t i = 1; i < 5; ++i)
        EXPECT_EQ(printer.pages()[i].lines[1],
                  "Printed by Tirvanelle on 7/" + std::to_string(3 + i) + "/93");
}

TEST_F(AlbumPrint, LongNamesAndPathsFitTheirBuffers) {
    const std::string name(79, 'N');
    ProbeTab t(*album, name, 1);
    CAN* tabs = probes({&t});
    // Two nested directories of 200 characters each make a path of well over 400, of which the
    // heading may show only the file name.
    const std::string deep = dir.subdir(std::string(200, 'd') + "/" + std::string(200, 'e'));
    // Never initialized: this print uses the album's path and view, while the categories come from
    // the probe container.
    TAlbum far(&notebook, (deep + "/FAMILY.ALB").c_str());
    EXPECT_EQ(far.print(&printer, tabs, tabs, 0, 0, 1, 0, &meter, nullptr, 0), 1);
    EXPECT_EQ(printer.pages()[0].lines[0], "Album FAMILY.ALB");
    // The heading must come out whole: 79 characters of name plus " Images" is 86.
    EXPECT_EQ(printer.pages()[1].lines[0], name + " Images");
}

// A view whose page layout answers a capacity below 1.
class NoRoomNotebook : public NOTEBOOK {
public:
    // Zero would never move the print on to the next picture, so print has to raise it to one.
    int pageCapacity(CAN*, int, int, HDC) override { return 0; }
};

TEST_F(AlbumPrint, ACapacityBelowOneCountsAsOneAndMissingPartsFail) {
    NoRoomNotebook view;
    // A second file, because the fixture's album keeps FAMILY.ALB open.
    const std::string other = dir.file("SMALL.ALB");
    ASSERT_TRUE(writeFamily(other));
    TAlbum small(&view, other.c_str());
    ASSERT_EQ(small.initialize(0, 0, 0), kAlbumOk);
    CAN* tabs = small.getCurrentTabCan();
    EXPECT_EQ(small.print(&printer, tabs, tabs, 0, 0, 0, 0, &meter, nullptr, 0), 1);
    // One picture a page: 25 for Holidays and 3 for Cats, with Empty adding none and no contents
    // page asked for.
    EXPECT_EQ(printer.pages().size(), 25u + 3u);

    // No printer, no meter, or an album without a view: nothing is printed.
    RecordingPrinter untouched;
    EXPECT_EQ(small.print(nullptr, tabs, tabs, 0, 0, 1, 0, &meter, nullptr, 0), 0);
    EXPECT_EQ(small.print(&untouched, tabs, tabs, 0, 0, 1, 0, nullptr, nullptr, 0), 0);
    TAlbum batch(nullptr, other.c_str());
    EXPECT_EQ(batch.print(&untouched, tabs, tabs, 0, 0, 1, 0, &meter, nullptr, 0), 0);
    // The missing part has to be noticed before the printer gets its first call, not halfway
    // through a page.
    EXPECT_TRUE(untouched.calls().empty());
    // No categories at all: just the contents page.
    RecordingPrinter empty;
    EXPECT_EQ(small.print(&empty, nullptr, nullptr, 0, 0, 1, 0, &meter, nullptr, 0), 1);
    EXPECT_EQ(empty.pages().size(), 1u);
}

TEST_F(AlbumPrint, PageNumbersComeFromALayoutOfTheWholePrint) {
    CAN* all = album->getCurrentTabCan();
    TTab* cats = static_cast<TTab*>(all->at(2));
    CAN catsOnly;
    catsOnly.append(cats);
    const std::string dot = " \xC2\xB7 ";
    const struct Case {
        const char* what;
        int capacity, withContents, linesPerPage;
        bool onlyCats;
        // A 0 means the category has no page in this print. At seven a page Holidays takes pages 2
        // to 5, as 25 pictures need four pages, so Cats starts on 6.
        std::vector<int> starts;  // Holidays, Empty, Cats on the contents page
        std::vector<std::string> places;
    } cases[] = {
        {"contents and all",
         12,
         1,
         0,
         false,
         {2, 0, 5},
         {"page 2 of 5" + dot + "1 of 3 in this category",
          "page 3 of 5" + dot + "2 of 3 in this category",
          "page 4 of 5" + dot + "3 of 3 in this category",
          "page 5 of 5" + dot + "1 of 1 in this category"}},
        {"no contents",
         12,
         0,
         0,
         false,
         {},
         {"page 1 of 4" + dot + "1 of 3 in this category",
          "page 2 of 4" + dot + "2 of 3 in this category",
          "page 3 of 4" + dot + "3 of 3 in this category",
          "page 4 of 4" + dot + "1 of 1 in this category"}},
        {"seven a page",
         7,
         1,
         0,
         false,
         {2, 0, 6},
         {"page 2 of 6" + dot + "1 of 4 in this category",
          "page 3 of 6" + dot + "2 of 4 in this category",
          "page 4 of 6" + dot + "3 of 4 in this category",
          "page 5 of 6" + dot + "4 of 4 in this category",
          "page 6 of 6" + dot + "1 of 1 in this category"}},
        // Three entries at two a page: the contents take two pages.
        {"long contents",
         12,
         1,
         2,
         false,
         {3, 0, 6},
         {"page 3 of 6" + dot + "1 of 3 in this category",
          "page 4 of 6" + dot + "2 of 3 in this category",
          "page 5 of 6" + dot + "3 of 3 in this category",
          "page 6 of 6" + dot + "1 of 1 in this category"}},
        // The contents list every category, only Cats is printed.
        {"one category",
         12,
         1,
         0,
         true,
         {0, 0, 2},
         {"page 2 of 2" + dot + "1 of 1 in this category"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        notebook.setPageCapacity(c.capacity);
        RecordingPrinter out;
        out.setLinesPerPage(c.linesPerPage);
        TestMeter progress;
        CAN* categories = c.onlyCats ? &catsOnly : all;
        ASSERT_EQ(album->print(&out, categories, categories, 0, 0, c.withContents, 1, &progress,
                               nullptr, 0),
                  1);
        const std::size_t first = c.withContents != 0 ? 1 : 0;
        // The recorder gathers the contents on a single page even when a limit of lines is set, so
        // this count has at most one page before the categories, whatever the plan says.
        ASSERT_EQ(out.pages().size(), first + c.places.size());
        if (c.withContents != 0) {
            const std::vector<std::string>& lines = out.pages()[0].lines;
            ASSERT_EQ(lines.size(), 5u);
            EXPECT_EQ("printLine(" + lines[1] + ")", tocLine("Holidays", 25, c.starts[0]));
            EXPECT_EQ("printLine(" + lines[2] + ")", tocLine("Empty", 0, c.starts[1]));
            EXPECT_EQ("printLine(" + lines[3] + ")", tocLine("Cats", 3, c.starts[2]));
            EXPECT_EQ(out.pages()[0].documentPage, 1);
        }
        for (std::size_t i = 0; i < c.places.size(); ++i) {
            EXPECT_EQ(out.pages()[first + i].place, c.places[i]) << i;
            // Numbers come from the plan, not from the recorded pages. With two lines a page the
            // three entries are reckoned as two contents pages, so the first category page is 0 +
            // 1 + 1 + 1 = 3.
            EXPECT_EQ(out.pages()[first + i].documentPage,
                      int(i) + 1 + (c.withContents != 0 ? 1 + (c.linesPerPage > 0 ? 1 : 0) : 0));
        }
        // The plan's total includes the second contents page in the same way: 1 + 4 recorded pages
        // and one more give the 6 seen in "page 3 of 6".
        EXPECT_EQ(out.pagePlan().pagesInAll,
                  int(first + c.places.size()) + (c.linesPerPage > 0 ? 1 : 0));
    }
}

TEST(ContentsLine, DotsFillByColumnsAndThePageFollowsTheCount) {
    // The leader fills the line so that the count ends in column 60: "Beach" is 5 + 1 + 51 + 1 +
    // 2, and a one-digit count gets one dot more. The page part follows after that column and
    // takes no dots away.
    const struct Case {
        const char* title;
        int count, page;
        std::string expected;
    } cases[] = {
        {"Beach", 12, 0, "Beach " + std::string(51, '.') + " 12"},
        // Ten bytes, eight characters: the same leader as an eight-letter title.
        {"\xC3\x89t\xC3\xA9 2020", 12, 0, "\xC3\x89t\xC3\xA9 2020 " + std::string(48, '.') + " 12"},
        {"Seashore", 12, 0, "Seashore " + std::string(48, '.') + " 12"},
        // Ideographs take two columns each, a combining accent none.
        {"Kyoto \xE4\xBA\xAC\xE9\x83\xBD", 12, 0,
         "Kyoto \xE4\xBA\xAC\xE9\x83\xBD " + std::string(46, '.') + " 12"},
        {"Cafe\xCC\x81", 12, 0, "Cafe\xCC\x81 " + std::string(52, '.') + " 12"},
        // A stray continuation byte is one column, as the terminal shows it.
        {"A\x80", 12, 0, "A\x80 " + std::string(54, '.') + " 12"},
        {"Beach", 12, 14, "Beach " + std::string(51, '.') + " 12  page 14"},
        {"Empty", 0, 0, "Empty " + std::string(52, '.') + " 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        char line[200];
        TPrinter::formatContentsLine(line, sizeof line, c.title, c.count, c.page);
        EXPECT_EQ(line, c.expected);
    }
}

// A category whose pictures share file names across folders, with
// captions short and long and keywords on some.
class LabelledTab : public TTab {
public:
    // Three of the four share a file name and two of those the 2019 folder as well. A path label
    // therefore needs two parts for the 2020 picture, three for the 2019 ones, and only the file
    // name for beach.jpg.
    explicit LabelledTab(TAlbum& album)
        : TTab(0, "Trip", album.getPStrDict(), album.getPBagMngr()) {
        add(album, "/trip/2019/IMG_0077.JPG", "Le phare", "sea, light");
        add(album, "/trip/2020/IMG_0077.JPG", std::string(120, 'w').c_str(), "");
        add(album, "/home/b/2019/IMG_0077.JPG", "", "");
        add(album, "/home/beach.jpg", "", "sun");
    }

private:
    void add(TAlbum& album, const char* path, const char* caption, const char* keywords) {
        getCan()->append(
            new TItem(0, path, caption, keywords, album.getPStrDict(), album.getPBagMngr(), this));
    }
};

TEST_F(AlbumPrint, UnderEachPictureTheLabelsAskedFor) {
    using K = TLabel;
    // Must equal the second caption that LabelledTab adds, or neither the texts nor the height
    // check below will match it.
    const std::string wide(120, 'w');
    const struct Case {
        // Zero stands for caption and path together. As soon as a label is named, only the named
        // ones appear.
        unsigned flags;
        // One list for each picture, in the order from top to bottom: caption, keywords, path. A
        // text that is empty gives no label at all, so a picture's list can be empty.
        std::vector<std::vector<std::pair<K, std::string>>> pictures;
    } cases[] = {
        // The usual: caption and file name.
        {0,
         {{{K::Caption, "Le phare"}, {K::Path, "trip/2019/IMG_0077.JPG"}},
          {{K::Caption, wide}, {K::Path, "2020/IMG_0077.JPG"}},
          {{K::Path, "b/2019/IMG_0077.JPG"}},
          {{K::Path, "beach.jpg"}}}},
        {kLabelCaption | kLabelKeywords | kLabelPath,
         {{{K::Caption, "Le phare"},
           {K::Keywords, "sea, light"},
           {K::Path, "trip/2019/IMG_0077.JPG"}},
          {{K::Caption, wide}, {K::Path, "2020/IMG_0077.JPG"}},
          {{K::Path, "b/2019/IMG_0077.JPG"}},
          {{K::Keywords, "sun"}, {K::Path, "beach.jpg"}}}},
        {kLabelKeywords, {{{K::Keywords, "sea, light"}}, {}, {}, {{K::Keywords, "sun"}}}},
        {kLabelCaption, {{{K::Caption, "Le phare"}}, {{K::Caption, wide}}, {}, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        LabelledTab trip(*album);
        notebook.setPageGrid(4, 1);  // a column for each picture
        // LabelledTab is not a ProbeTab, so an empty container is made first and the tab is
        // appended by hand.
        CAN* tabs = probes({});
        tabs->append(&trip);
        RecordingPrinter out;
        out.setPictureArea({100, 200, 2100, 2800});
        // At 30 a character the long caption is 3600 wide against a column of 525, so it would
        // need seven lines if it were not held to two.
        out.setCharacterWidth(30);  // the long caption needs more than two lines
        TestMeter progress;
        ASSERT_EQ(album->print(&out, tabs, tabs, 0, 0, 0, 0, &progress, nullptr, c.flags), 1);
        ASSERT_EQ(out.pages().size(), 1u);
        const auto& labels = out.pages()[0].labels;

        // Made with four empty lists beforehand, so that a picture without labels compares equal
        // to an empty list instead of being missing.
        std::vector<std::vector<std::pair<K, std::string>>> seen(4);
        int line = 0;
        for (std::size_t i = 0; i < labels.size(); ++i) {
            // Pictures are told apart by their column: four of 2100 / 4.
            const std::size_t picture = std::size_t((labels[i].box.x - 100) / 525);
            ASSERT_LT(picture, seen.size());
            // Each label right under the one before, with no gap.
            if (!seen[picture].empty()) {
                // Works because the labels of one picture are recorded one after another; with the
                // pictures interleaved, the entry before would belong to another column.
                const auto& before = labels[i - 1];
                EXPECT_EQ(labels[i].box.y, before.box.y + before.box.height);
            }
            // Keywords and paths take one line each, so the height of any of them serves as the
            // measure for the captions.
            if (labels[i].kind != K::Caption) line = labels[i].box.height;
            seen[picture].push_back({labels[i].kind, labels[i].text});
        }
        EXPECT_EQ(seen, c.pictures);
        // The long caption gets two lines, the short one one.
        for (const auto& label : labels) {
            // When only captions were asked for there is nothing to measure a line by, and the
            // height check is passed over.
            if (label.kind != K::Caption || line == 0) continue;
            EXPECT_EQ(label.box.height, (label.text == wide ? 2 : 1) * line) << label.text;
        }
        can.reset();
    }
}

TEST_F(AlbumPrint, AChosenGridLaysThePagesOut) {
    const std::string other = dir.file("GRID.ALB");  // the fixture's album holds its file
    ASSERT_TRUE(writeFamily(other));
    // The capacity is columns times rows, and the pages follow from 25 pictures: 20 a page makes
    // 2, 6 a page makes 5, and 12 a page makes 3.
    const struct Case {
        int columns, rows, perPage;
        int capacity, pages, across, down;
    } cases[] = {
        {4, 5, 0, 20, 2, 4, 5},
        {2, 3, 0, 6, 5, 2, 3},
        {0, 0, 6, 6, 5, 0, 0},   // columns as suit the page
        {0, 0, 0, 12, 3, 0, 0},  // the reckoned layout
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        // The real view, not the recording one, so the layout under test is the one it works out
        // itself.
        TAlbumView view;
        if (c.perPage > 0) {
            view.setPicturesPerPage(c.perPage);
        } else {
            // A grid of 0 by 0 sets no layout, which leaves the reckoned twelve a page.
            view.setPageGrid(c.columns, c.rows);
        }
        TAlbum grid(&view, other.c_str());
        view.setAlbum(&grid);
        ASSERT_EQ(grid.initialize(0, 0, 0), kAlbumOk);
        RecordingPrinter out;
        out.setPictureArea({0, 0, 2400, 3000});
        TestMeter progress;
        // Holds only Holidays, so the other categories add nothing to the page count.
        CAN holidays;
        holidays.append(grid.getCurrentTabCan()->at(0));  // 25 pictures
        ASSERT_EQ(grid.print(&out, &holidays, &holidays, 0, 0, 0, 0, &progress, nullptr, 0), 1);
        EXPECT_EQ(int(out.pages().size()), c.pages);
        EXPECT_EQ(out.pagePictures(), c.capacity);
        // In the rows where the view picks the columns itself, only the capacity and the number of
        // pages are fixed.
        if (c.across == 0) continue;
        EXPECT_EQ(out.pageColumns(), c.across);
        std::vector<int> xs, ys;
        for (const auto& label : out.pages()[0].labels) {
            // Every picture has exactly one path label, since the flags are 0 and no path is
            // empty. The distinct x values then count the columns and the distinct y values the
            // rows; the first page is full, so none is missed.
            if (label.kind != TLabel::Path) continue;
            if (std::find(xs.begin(), xs.end(), label.box.x) == xs.end()) xs.push_back(label.box.x);
            if (std::find(ys.begin(), ys.end(), label.box.y) == ys.end()) ys.push_back(label.box.y);
        }
        EXPECT_EQ(int(xs.size()), c.across);
        EXPECT_EQ(int(ys.size()), c.down);
    }
}

TEST(DateStamp, MonthDayAndTwoDigitYear) {
    // Static, so that the lambda below reads them without a capture.
    static int y, m, d;
    const struct Case {
        // The year is cut to its last two digits and padded, the month and day are not padded:
        // 2001 gives 01. A month or day out of range comes out as 1.
        int year, month, day;
        const char* stamp;
    } cases[] = {
        {1993, 7, 3, "7/3/93"},
        {2001, 12, 25, "12/25/01"},
        {2000, 1, 1, "1/1/00"},
        {1999, 10, 31, "10/31/99"},
        {2024, 2, 29, "2/29/24"},
        // A clock gone wrong still fits the 9 bytes.
        {123456, 13, 99, "1/1/56"},
    };
    for (const Case& c : cases) {
        y = c.year;
        m = c.month;
        d = c.day;
        FixedDate date([](int& year, int& month, int& day) {
            year = y;
            month = m;
            day = d;
        });
        // The longest stamp, such as 12/25/01, has 8 characters, and the closing zero makes 9.
        char out[9];
        // Filled with a letter so that a missing closing zero cannot be hidden by zeros that
        // happened to be there.
        std::memset(out, 'x', sizeof out);
        dateStamp(out);
        EXPECT_STREQ(out, c.stamp);
    }
}

TEST(DateStamp, TheSystemDateByDefault) {
    // A null source means the system clock. It is set here outright, so the test does not depend
    // on what ran before.
    setDateSource(nullptr);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // The expected stamp is in local time, not UTC; the two can differ by a day.
    localtime_r(&now, &local);
    char expected[48];
    // The library counts months from 0 and years from 1900, so both are shifted before they are
    // printed.
    std::snprintf(expected, sizeof expected, "%d/%d/%02d", local.tm_mon + 1, local.tm_mday,
                  (local.tm_year + 1900) % 100);
    char out[9];
    dateStamp(out);
    EXPECT_STREQ(out, expected);  // (fails only if midnight passes in between)
}

}  // namespace
