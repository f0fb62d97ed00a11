// album print: the page layout and the labels the options choose, the
// options it refuses, and a print that would have no page.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/cli_test.h"
#include "support/temp_dir.h"
#include "support/test_pictures.h"

namespace fs = std::filesystem;
using namespace cli_test;

namespace {

// Runs the album program's print command on small albums and compares its exit status, its
// messages and, where pdftotext is installed, the text of the PDF. The tests share one sample
// album, built through the same command line before the first print, so a failing setup command
// shows up there and not as a layout fault. Most tests walk a table of cases that all print to one
// path: successful prints replace the file of the case before, while refused ones must leave the
// path without a file.
class PrintLayout : public CliTest {
protected:
    // Many: the 20 sample pictures, two with captions, one with keywords;
    // Empty: none.
    std::string twentyPictures() {
        const std::string path = file("twenty.alb");
        ok({"new", path});
        ok({"add-category", path, "Many"});
        // Empty never gets a picture. It adds nothing to the page counts, and it is what a print
        // limited to one category without pictures needs.
        ok({"add-category", path, "Empty"});
        for (const char* folder : {"beach", "city", "garden", "lake", "mountains"})
            ok({"add", path, "Many", pictures() + "/" + folder});
        // This picture has both caption and keywords, while city-1.jpg below has only a caption,
        // so the label test can tell the two kinds of text apart.
        ok({"caption", path, "Many", "beach-2.jpg", "Waves at noon", "--keywords",
            "sea, swimming"});
        ok({"caption", path, "Many", "city-1.jpg", "Old town"});
        return path;
    }

    std::string text(const std::string& pdf) {
        std::string out;
        // EXPECT and not ASSERT, because a fatal assertion can't be used in a function that
        // returns a value. After a failure the caller still gets whatever was read. The single
        // quotes keep a path with spaces whole for the shell.
        EXPECT_TRUE(runCommand("pdftotext '" + pdf + "' -", out));
        return out;
    }
};

TEST_F(PrintLayout, GridAndPicturesPerPageDecideThePages) {
    const std::string twenty = twentyPictures();
    const std::string pdf = file("out.pdf");
    // The 20 pictures are divided by the places on a page and rounded up, plus one contents page.
    // The default 3 × 4 gives 12 places, so 12 + 8 pictures take two pages; --per-page 7 gives 7 +
    // 7 + 6, three pages. The 2X2 row also shows that a capital X is accepted.
    const struct Case {
        std::vector<std::string> options;
        int pages;  // the contents page and those of Many
    } cases[] = {
        {{}, 1 + 2},  // 3 × 4
        {{"--grid", "4x5"}, 1 + 1},
        {{"--grid", "2X2"}, 1 + 5},
        {{"--grid", "1x1"}, 1 + 20},
        {{"--per-page", "10"}, 1 + 2},
        {{"--per-page", "7"}, 1 + 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pages);
        std::vector<std::string> args = {"print", twenty, "-o", pdf};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Outcome run = album(args);
        // Stops at a failed print, since the path may still hold the PDF of the case before and
        // its text would be misleading.
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "printed " + twenty + " to " + pdf + " (" + std::to_string(c.pages) +
                               " pages)\n");
        // Without pdftotext the count in the printed message is still checked; only the look into
        // the PDF is left out.
        if (haveProgram("pdftotext")) {
            const std::string total = std::to_string(c.pages);
            EXPECT_NE(text(pdf).find("page " + total + " of " + total), std::string::npos);
        }
    }
}

TEST_F(PrintLayout, LabelsChooseWhatPrintsUnderEachPicture) {
    if (!haveProgram("pdftotext")) GTEST_SKIP() << "pdftotext not installed";
    const std::string twenty = twentyPictures();
    const std::string pdf = file("out.pdf");
    const struct Case {
        const char* labels;  // null: the default
        bool caption, keywords, name;
    } cases[] = {
        {nullptr, true, false, true},     {"caption,keywords,path", true, true, true},
        {"keywords", false, true, false}, {"Path,CAPTION", true, false, true},
        {"path", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.labels != nullptr ? c.labels : "default");
        // A 4x5 grid has room for all 20 pictures on a single page.
        std::vector<std::string> args = {"print", twenty, "-o", pdf, "--grid", "4x5"};
        // The default case leaves --label out altogether, which is not the same as passing an
        // empty list.
        if (c.labels != nullptr) {
            args.push_back("--label");
            args.push_back(c.labels);
        }
        const Outcome run = album(args);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string page = text(pdf);
        // Comparing with the flag checks both ways: text that was not chosen must be absent, just
        // as chosen text must be present.
        EXPECT_EQ(page.find("Waves at noon") != std::string::npos, c.caption) << page;
        EXPECT_EQ(page.find("Old town") != std::string::npos, c.caption);
        EXPECT_EQ(page.find("sea, swimming") != std::string::npos, c.keywords);
        // This picture was given neither caption nor keywords, so the default row shows that a
        // file name is printed for a picture without a caption, not that one is printed beside a
        // caption.
        EXPECT_EQ(page.find("mountains-4.jpg") != std::string::npos, c.name);
    }
}

TEST_F(PrintLayout, LayoutsAndLabelsThatMakeNoSenseAreRefused) {
    const std::string twenty = twentyPictures();
    const std::string pdf = file("out.pdf");
    const struct Case {
        std::vector<std::string> options;
        std::string says;
    } cases[] = {
        {{"--grid", "4x"}, "the grid \"4x\" is not COLSxROWS with 1 to 10 each"},
        {{"--grid", "0x3"}, "the grid \"0x3\" is not COLSxROWS with 1 to 10 each"},
        {{"--grid", "11x2"}, "the grid \"11x2\" is not COLSxROWS with 1 to 10 each"},
        {{"--grid", "4x5x"}, "the grid \"4x5x\" is not COLSxROWS with 1 to 10 each"},
        {{"--grid", "-2x-3"}, "the grid \"-2x-3\" is not COLSxROWS with 1 to 10 each"},
        {{"--grid", "4*5"}, "the grid \"4*5\" is not COLSxROWS with 1 to 10 each"},
        {{"--label", "caption,title"},
         "the label \"title\" is none of caption, keywords, date, path"},
        {{"--label", "caption,,path"}, "the label \"\" is none of caption, keywords, date, path"},
        {{"--per-page", "0"}, "--per-page"},
        {{"--per-page", "101"}, "--per-page"},
        {{"--grid", "4x5", "--per-page", "3"}, "--grid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        std::vector<std::string> args = {"print", twenty, "-o", pdf};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Outcome run = album(args);
        EXPECT_EQ(run.status, 2);
        ASSERT_EQ(run.errLines().size(), 1u) << run.err;
        EXPECT_NE(run.errLines()[0].find(c.says), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(pdf));
    }
}

TEST_F(PrintLayout, APrintWithoutPagesWritesNoPdf) {
    const std::string twenty = twentyPictures();
    const std::string empty = file("empty.alb");
    ok({"new", empty});
    ok({"add-category", empty, "Nothing"});
    ok({"add-category", empty, "Neither"});
    const std::string bare = file("bare.alb");
    ok({"new", bare});
    const std::string pdf = file("out.pdf");
    const struct Case {
        std::vector<std::string> args;
        std::string file;
        // True when --category picked the categories, which puts the word "named" into the
        // expected message.
        bool named;
    } cases[] = {
        {{"print", empty, "-o", pdf, "--no-contents"}, empty, false},
        {{"print", bare, "-o", pdf, "--no-contents"}, bare, false},
        {{"print", twenty, "-o", pdf, "--no-contents", "--category", "Empty"}, twenty, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Taken anew for each case, after all the albums exist, so that any difference comes from
        // this one print.
        const auto before = snapshot(work_);
        const Outcome run = album(c.args);
        EXPECT_EQ(run.status, 1);
        expectOneSentence(run, "nothing to print: the " + std::string(c.named ? "named " : "") +
                                   "categories of " + c.file +
                                   " hold no pictures and --no-contents leaves out the contents "
                                   "page; no PDF was written");
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(snapshot(work_), before);  // no PDF, nothing beside it
    }
    // With its contents page the empty album prints that page.
    const Outcome contents = album({"print", empty, "-o", pdf});
    EXPECT_EQ(contents.status, 0) << contents.err;
    EXPECT_EQ(contents.out, "printed " + empty + " to " + pdf + " (1 page)\n");
}

}  // namespace
