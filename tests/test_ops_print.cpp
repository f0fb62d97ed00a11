// Printing an album into a PDF file, called as a host calls it.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ops/opened_album.h"
#include "ops/print.h"
#include "ops/refusal.h"
#include "platform/print/picturecheck.h"
#include "support/album_files.h"
#include "support/ops_test.h"
#include "support/temp_dir.h"

using ops_test::refusalOf;

#if defined(__SANITIZE_ADDRESS__)
// Fontconfig, under the PDF printer, loses a few hundred bytes once while
// it reads its configuration; nothing of ours.
extern "C" const char* __lsan_default_suppressions() {
    // The leak checker calls this function by its name, which is why it has C linkage and is built
    // only with the address sanitizer. The rule goes by library: a leak with libfontconfig.so in
    // its allocation stack is hidden, wherever the call began.
    return "leak:libfontconfig.so\n";
}
#endif

// What cannot be printed is refused before the PDF is begun.
TEST(PrintAlbum, RefusesBeforeWritingAnything) {
    // Each case is a request with one thing wrong, and three signs are checked: the kind of
    // refusal, that the host was not told of a beginning, and that no file was left at the path of
    // the PDF.
    TempDir dir("opsprint");
    const std::string album = dir.file("a.alb");
    ASSERT_TRUE(writeAlbumFile(album, specOf({{"Beach", {"/p/sea.jpg"}}, {"City", {}}})));
    // City has no pictures, so with the contents turned off it leaves nothing to print. The two
    // limits are passed by exactly one, and half a grid gives 3 columns with no rows, which is
    // refused rather than filled in.
    const struct {
        const char* what;
        std::vector<std::string> categories;
        bool contents;
        int columns, rows, perPage;
        ops::Kind kind;
    } cases[] = {
        {"no such category", {"Beach", "Lake"}, true, 0, 0, 0, ops::Kind::NotFound},
        {"no page at all", {"City"}, false, 0, 0, 0, ops::Kind::Invalid},
        {"too wide a grid", {}, true, ops::kMostAcross + 1, 2, 0, ops::Kind::Usage},
        {"half a grid", {}, true, 3, 0, 0, ops::Kind::Usage},
        {"too many a page", {}, true, 0, 0, ops::kMostOnAPage + 1, ops::Kind::Usage},
    };
    // One album serves all the cases, and read access is enough, since printing does not change
    // it.
    ops::OpenedAlbum opened(album, ops::OpenedAlbum::Access::Read);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ops::PrintRequest request;
        request.pdf = dir.file("out.pdf");
        request.shown = "out.pdf";
        request.categories = c.categories;
        request.contents = c.contents;
        request.columns = c.columns;
        request.rows = c.rows;
        request.perPage = c.perPage;
        bool begun = false;
        const auto refusal = refusalOf([&] {
            // The first callback is the one that announces the pages. The other two are left
            // empty, as a host may do, and printAlbum has to cope with that.
            ops::printAlbum(opened, request,
                            {[&](int, std::function<int()>) { begun = true; }, {}, {}});
        });
        ASSERT_TRUE(refusal.has_value());
        EXPECT_EQ(refusal->kind, c.kind) << refusal->message;
        EXPECT_FALSE(begun);
        EXPECT_FALSE(std::filesystem::exists(request.pdf));
    }
}

// The host learns the pages before the first is begun, and they are the
// pages made; a file missing from two categories is one placeholder.
TEST(PrintAlbum, TellsThePagesAndEachPlaceholderOnce) {
    TempDir dir("opsprint");
    const std::string gone = dir.file("gone.jpg");
    const std::string album = dir.file("a.alb");
    ASSERT_TRUE(writeAlbumFile(album, specOf({{"Beach", {gone}}, {"City", {gone}}})));
    ops::OpenedAlbum opened(album, ops::OpenedAlbum::Access::Read);
    ops::PrintRequest request;
    request.pdf = dir.file("out.pdf");
    // The two counts start at -1, so a callback that was never made cannot pass for one that
    // reported 0 pages.
    int told = -1, begunAtStart = -1, ends = 0;
    const ops::PrintedAlbum printed = ops::printAlbum(opened, request,
                                                      {[&](int pages, std::function<int()> begun) {
                                                           told = pages;
                                                           // The host is handed a function that tells how many
                                                           // pages have been begun so far. Asked while the
                                                           // announcement is still running, it must say 0,
                                                           // which proves that the announcement comes before
                                                           // the first page.
                                                           begunAtStart = begun();
                                                       },
                                                       {},
                                                       [&] { ++ends; }});
    EXPECT_FALSE(printed.stopped);
    EXPECT_EQ(told, 3);  // the contents, and a page each category
    EXPECT_EQ(printed.pages, 3);
    EXPECT_EQ(begunAtStart, 0);
    EXPECT_EQ(ends, 1);
    ASSERT_EQ(printed.placeholders.size(), 1u);
    EXPECT_EQ(printed.placeholders[0].path, gone);
    // The file was never written, so the reason is that it is missing, not that it could not be
    // read as a picture.
    EXPECT_EQ(printed.placeholders[0].why, PictureCheck::Missing);
    // A PDF file begins with these five characters, so this shows that a document was written even
    // though its only picture is missing.
    EXPECT_EQ(TempDir::readFile(request.pdf).substr(0, 5), "%PDF-");
}

// The host answers yes from the first question on, so the printing stops with no page made.
// Stopping is not a refusal: the call returns normally, and the caller learns of it from the
// stopped field.
TEST(PrintAlbum, StopsWhenTheHostSays) {
    TempDir dir("opsprint");
    const std::string album = dir.file("a.alb");
    ASSERT_TRUE(writeAlbumFile(album, specOf({{"Beach", {"/p/sea.jpg"}}})));
    ops::OpenedAlbum opened(album, ops::OpenedAlbum::Access::Read);
    ops::PrintRequest request;
    request.pdf = dir.file("out.pdf");
    int ends = 0;
    // Here it is the announcing callback that is left empty. The closing one must still be called,
    // once, so a host can end its progress display after a stop as well.
    const ops::PrintedAlbum printed =
        ops::printAlbum(opened, request, {{}, [] { return true; }, [&] { ++ends; }});
    EXPECT_TRUE(printed.stopped);
    EXPECT_EQ(printed.pages, 0);
    EXPECT_EQ(ends, 1);
}
