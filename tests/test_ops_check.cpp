// The missing pictures of an album, the search for their files and the
// repair, called as a host calls them.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ops/album_items.h"
#include "ops/check.h"
#include "ops/opened_album.h"
#include "ops/refusal.h"
#include "platform/objects/can.h"
#include "platform/objects/item.h"
#include "platform/objects/tab.h"
#include "support/album_files.h"
#include "support/ops_test.h"
#include "support/temp_dir.h"

using ops_test::pathsOf;
using ops_test::refusalOf;

// A file missing from two categories is one file asked for once, but each
// picture that stands for it is named, with its tab and item, in album
// order.
TEST(CheckPictures, NamesEveryMissingPictureWithItsTab) {
    TempDir dir("opscheck");
    const std::string here = dir.writeFile("here.jpg", "x");
    // This path is only named, never written, so both entries that point to it count as missing.
    const std::string gone = dir.file("gone.jpg");
    const std::string album = dir.file("a.alb");
    // The missing file is second in Beach but first in City, so the result has to follow the order
    // of the tabs, not the place within each one.
    ASSERT_TRUE(writeAlbumFile(album, specOf({{"Beach", {here, gone}}, {"City", {gone, here}}})));

    const ops::OpenedAlbum opened(album, ops::OpenedAlbum::Access::Read);
    const ops::CheckedPictures checked = ops::checkPictures(opened);
    // Entries are counted, not distinct files: 2 in Beach plus 2 in City make 4, though only two
    // paths are used.
    EXPECT_EQ(checked.pictures, 4);
    ASSERT_EQ(checked.missing.size(), 2u);
    const std::vector<TTab*> tabs = opened.tabs();
    for (std::size_t i = 0; i < 2; ++i) {
        const ops::MissingPicture& m = checked.missing[i];
        // The first missing entry must belong to Beach and the second to City. Pointers can be
        // compared because the check ran on this same opened album.
        EXPECT_EQ(m.tab, tabs[i]);
        ASSERT_NE(m.item, nullptr);
        EXPECT_EQ(m.item->getOwner(), tabs[i]);
        EXPECT_EQ(ops::pathOf(m.item), gone);
    }
}

TEST(SearchFolders, RefusesWhatIsNoFolderBeforeAnyAlbumIsOpened) {
    TempDir dir("opscheck");
    const std::string file = dir.writeFile("file.jpg", "x");
    // An empty list is a usage error, while a path that is absent or is a plain file is invalid.
    // In the last case a good folder comes first, so one bad entry refuses the whole list.
    const struct {
        std::vector<std::string> given;
        ops::Kind kind;
    } cases[] = {
        {{}, ops::Kind::Usage},
        {{dir.file("nowhere")}, ops::Kind::Invalid},
        {{dir.path(), file}, ops::Kind::Invalid},
    };
    for (const auto& c : cases) {
        const auto refusal = refusalOf([&] { ops::searchFolders(c.given); });
        ASSERT_TRUE(refusal.has_value()) << c.given.size();
        EXPECT_EQ(refusal->kind, c.kind) << refusal->message;
    }
    dir.subdir("sub");
    // The folder comes back with its dots resolved: sub/../sub becomes sub.
    EXPECT_EQ(ops::searchFolders({dir.path() + "/sub/../sub"}),
              std::vector<std::string>{dir.path() + "/sub"});
}

// The search only plans; the repair makes the plan, and only on an album
// that may be written.
TEST(SearchMissing, PlansWithoutChangingAndTheRepairNeedsAWritableAlbum) {
    TempDir dir("opscheck");
    const std::string old = dir.file("old/sea.jpg");
    const std::string found = dir.subdir("disk/trip") + "/sea.jpg";
    dir.writeFile("disk/trip/sea.jpg", "x");
    const std::string kept = dir.writeFile("kept.jpg", "x");
    const std::string album = dir.file("a.alb");
    ASSERT_TRUE(writeAlbumFile(album, specOf({{"Beach", {old, kept}}})));
    // The root is disk, one level above trip, so the search must go down into subfolders to find
    // sea.jpg.
    const std::vector<std::string> roots = ops::searchFolders({dir.file("disk")});

    int begun = 0, ended = 0;
    const ops::SearchWatch watch{[&] { ++begun; }, [&] { ++ended; }};
    {
        // The reader lives only in this block, and the editor below opens the file with its old
        // paths still in it.
        ops::OpenedAlbum reader(album, ops::OpenedAlbum::Access::Read);
        ops::MissingSearch search = ops::searchMissing(reader, roots, watch);
        EXPECT_EQ(begun, 1);
        EXPECT_EQ(ended, 1);
        ASSERT_EQ(search.missing.size(), 1u);
        EXPECT_EQ(search.missing[0].status, ops::Status::Moved);
        EXPECT_EQ(search.missing[0].to, found);
        // This already counts 1 although nothing has been changed yet: it is the number of repairs
        // planned.
        EXPECT_EQ(search.repaired, 1u);
        EXPECT_EQ(pathsOf(reader), (std::vector<std::string>{old, kept}));
        // The plan holds one real move, so the refusal comes from the read access and not from a
        // lack of work.
        const auto refusal = refusalOf([&] { ops::repairMissing(reader, search); });
        ASSERT_TRUE(refusal.has_value());
        EXPECT_EQ(refusal->kind, ops::Kind::ReadOnly) << refusal->message;
        EXPECT_EQ(pathsOf(reader), (std::vector<std::string>{old, kept}));
        EXPECT_EQ(reader.album().isModified(), 0);
    }

    ops::OpenedAlbum editor(album, ops::OpenedAlbum::Access::Edit);
    // The editor makes its own plan instead of taking the reader's, and passes no watch, which may
    // be left out.
    ops::MissingSearch search = ops::searchMissing(editor, roots);
    ops::repairMissing(editor, search);
    EXPECT_EQ(pathsOf(editor), (std::vector<std::string>{found, kept}));
    // The repair changes the album in memory and marks it modified; no save is called here.
    EXPECT_NE(editor.album().isModified(), 0);
}

// With nothing missing there is nothing to walk: the host's meter never
// starts.
TEST(SearchMissing, NothingMissingWalksNothing) {
    TempDir dir("opscheck");
    const std::string here = dir.writeFile("here.jpg", "x");
    const std::string album = dir.file("a.alb");
    ASSERT_TRUE(writeAlbumFile(album, specOf({{"Beach", {here}}})));
    const ops::OpenedAlbum opened(album, ops::OpenedAlbum::Access::Read);
    int begun = 0;
    // The folder given exists and holds a picture, so a walk would be possible; only the lack of
    // missing files keeps the first callback from running.
    const ops::MissingSearch search =
        ops::searchMissing(opened, ops::searchFolders({dir.path()}), {[&] { ++begun; }, {}});
    EXPECT_EQ(begun, 0);
    // The present picture is still listed, so the empty missing list does not come from an album
    // that was skipped.
    EXPECT_EQ(search.pictures.size(), 1u);
    EXPECT_TRUE(search.missing.empty());
}
