// Merging albums, called as a host calls it: into an album held open (the
// page's merge) and file into file through the batch function (album
// merge).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ops/merge.h"
#include "ops/opened_album.h"
#include "ops/refusal.h"
#include "support/album_files.h"
#include "support/ops_test.h"
#include "support/temp_dir.h"

using ops_test::refusalOf;

// The cases name a source that cannot be merged, each in its own way, and the last part takes a
// good source with an album opened for reading. In all of them the refusal must come before
// anything has reached the open album.
TEST(MergeAlbum, RefusalsLeaveTheAlbumAsItWas) {
    TempDir dir("opsmerge");
    const std::string album = dir.file("a.alb"), other = dir.file("b.alb");
    ASSERT_TRUE(writeAlbumFile(album, specOf({{"Beach", {"/p/sea.jpg"}}})));
    ASSERT_TRUE(writeAlbumFile(other, specOf({{"City", {"/p/a.jpg", "/p/b.jpg"}}})));
    // This file exists and can be read, so it is its content that has to be turned down, unlike
    // none.alb, which is never written.
    dir.writeFile("damaged.alb", "not an album at all, though long enough to be read as one");
    const struct {
        const char* what;
        std::string other;
        ops::Kind kind;
    } cases[] = {
        {"none named", "", ops::Kind::Usage},
        {"itself", album, ops::Kind::Invalid},
        {"not there", dir.file("none.alb"), ops::Kind::Invalid},
        {"no album", dir.file("damaged.alb"), ops::Kind::Invalid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The album is opened anew for each case, so a change left behind by one could not be
        // mistaken for the work of another.
        ops::OpenedAlbum opened(album, ops::OpenedAlbum::Access::Edit);
        const auto refusal = refusalOf([&] { ops::mergeAlbum(opened, c.other); });
        ASSERT_TRUE(refusal.has_value());
        EXPECT_EQ(refusal->kind, c.kind) << refusal->message;
        // Both checks are needed: the tab count would show a category that came in halfway, and
        // the modified flag a change that leaves the number of tabs alone.
        EXPECT_EQ(opened.tabs().size(), 1u);
        EXPECT_EQ(opened.album().isModified(), 0);
    }
    ops::OpenedAlbum reader(album, ops::OpenedAlbum::Access::Read);
    // The source is sound and would merge into an album open for editing, so the access alone can
    // be the cause here.
    const auto refusal = refusalOf([&] { ops::mergeAlbum(reader, other); });
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(refusal->kind, ops::Kind::ReadOnly);
    EXPECT_EQ(reader.tabs().size(), 1u);
}

// The pictures that came in are counted; one the album holds already does
// not come in twice. Nothing is saved: that is the host's.
TEST(MergeAlbum, CountsWhatCameInAndSavesNothing) {
    TempDir dir("opsmerge");
    const std::string album = dir.file("a.alb"), other = dir.file("b.alb");
    ASSERT_TRUE(writeAlbumFile(album, specOf({{"Beach", {"/p/sea.jpg"}}})));
    ASSERT_TRUE(writeAlbumFile(
        other, specOf({{"Beach", {"/p/sea.jpg", "/p/sun.jpg"}}, {"City", {"/p/a.jpg"}}})));
    // The bytes are taken before the merge, to be compared with the file once the album in memory
    // has changed.
    const std::string bytes = TempDir::readFile(album);

    ops::OpenedAlbum opened(album, ops::OpenedAlbum::Access::Edit);
    const ops::MergedAlbum merged = ops::mergeAlbum(opened, other);
    // Only sun.jpg and a.jpg are new, as Beach has sea.jpg already: 1 picture and 2 added make 3.
    // The two Beach categories become one by name, so City is the one tab gained.
    EXPECT_EQ(merged.added, 2);
    EXPECT_EQ(merged.pictures, 3);
    EXPECT_EQ(opened.tabs().size(), 2u);
    EXPECT_NE(opened.album().isModified(), 0);
    EXPECT_EQ(TempDir::readFile(album), bytes);
}

// Each case has a single fault in otherwise usable arguments. An argument left out is of kind
// Usage, while one that names an album or folder that will not do is Invalid.
TEST(PlanMerge, ChecksEveryAlbumBeforeTheBatchRuns) {
    TempDir dir("opsmerge");
    const std::string target = dir.file("t.alb"), source = dir.file("s.alb");
    ASSERT_TRUE(writeAlbumFile(target, specOf({{"Beach", {"/p/sea.jpg"}}})));
    ASSERT_TRUE(writeAlbumFile(source, specOf({{"City", {"/p/a.jpg"}}})));
    const std::string bytes = TempDir::readFile(target);
    // The redirect is optional: nullopt means none was given, which is accepted, while the last
    // case gives one and is refused for it. In the case of the target itself the target stands
    // second among the sources, so a check of the first source alone would miss it.
    const struct {
        const char* what;
        std::string target;
        std::vector<std::string> sources;
        std::optional<std::string> redirect;
        ops::Kind kind;
    } cases[] = {
        {"no source", target, {}, std::nullopt, ops::Kind::Usage},
        {"no target", "", {source}, std::nullopt, ops::Kind::Usage},
        {"the target itself", target, {source, target}, std::nullopt, ops::Kind::Invalid},
        {"a source not there", target, {dir.file("none.alb")}, std::nullopt, ops::Kind::Invalid},
        {"no folder for the target",
         dir.file("none/t.alb"),
         {source},
         std::nullopt,
         ops::Kind::Invalid},
        {"an empty redirect", target, {source}, std::string(), ops::Kind::Usage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto refusal = refusalOf([&] { ops::planMerge(c.target, c.sources, c.redirect); });
        ASSERT_TRUE(refusal.has_value());
        EXPECT_EQ(refusal->kind, c.kind) << refusal->message;
    }
    // The target is compared once after all the cases, since none of them may write to it.
    EXPECT_EQ(TempDir::readFile(target), bytes);
}

// The host is told the number of albums as the batch begins, asked
// whether it was stopped before it ends, and learns what the target holds.
TEST(MergeAlbums, TellsTheHostAndCountsTheTarget) {
    TempDir dir("opsmerge");
    const std::string target = dir.file("new.alb");
    const std::string one = dir.file("one.alb"), two = dir.file("two.alb");
    ASSERT_TRUE(writeAlbumFile(one, specOf({{"Beach", {"/p/sea.jpg", "/p/sun.jpg"}}})));
    ASSERT_TRUE(writeAlbumFile(two, specOf({{"City", {"/p/a.jpg"}}, {"Beach", {"/p/sea.jpg"}}})));

    // The target has not been written yet, so the plan reports it as new. The redirect goes to a
    // folder made for it and brings no warning, unlike the one at the end of the test.
    const ops::MergePlan plan = ops::planMerge(target, {one, two}, dir.subdir("pictures"));
    EXPECT_FALSE(plan.targetExists);
    EXPECT_TRUE(plan.warnings.empty());
    // The callbacks write into one list, so the comparison below checks their order and how often
    // each is called, not just that they were called.
    std::vector<std::string> told;
    const ops::MergedAlbums merged = ops::mergeAlbums(
        plan, {[&](int albums) { told.push_back("begins " + std::to_string(albums)); },
               [&] {
                   told.push_back("stopped?");
                   // Answering false lets the batch go on; a true here would ask it to stop.
                   return false;
               },
               [&] { told.push_back("ends"); }});
    EXPECT_EQ(told, (std::vector<std::string>{"begins 2", "stopped?", "ends"}));
    EXPECT_FALSE(merged.stopped);
    // Beach comes from both albums and counts once. Its sea.jpg is in both as well, so the
    // pictures are sea, sun and a: 3, not 4.
    EXPECT_EQ(merged.categories, 2);
    EXPECT_EQ(merged.pictures, 3);

    // The same target exists now because the batch has written it. A redirect to a folder that is
    // not there is let through with a warning, so a caller has to look at the warnings even when
    // no refusal comes.
    const ops::MergePlan warned = ops::planMerge(target, {one}, std::string("/no/such/folder"));
    EXPECT_TRUE(warned.targetExists);
    EXPECT_EQ(warned.warnings,
              std::vector<std::string>{"/no/such/folder is not a folder on this machine"});
}
