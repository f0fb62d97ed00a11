// Pointing an album at pictures that moved, called as a host calls it:
// what each refusal is, and that a refusal changes nothing.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ops/album_items.h"
#include "ops/opened_album.h"
#include "ops/refusal.h"
#include "ops/relocate.h"
#include "platform/objects/can.h"
#include "platform/objects/item.h"
#include "platform/objects/tab.h"
#include "support/album_files.h"
#include "support/ops_test.h"
#include "support/temp_dir.h"

using ops_test::pathsOf;
using ops_test::refusalOf;

// The refusals depend on the paths stored in the album, not on the disk: none of the pictures
// named here is ever written as a file.
TEST(RelocatePicture, EachRefusalHasItsKindAndChangesNothing) {
    TempDir dir("opsrelocate");
    const std::string sea = dir.file("old/sea.jpg"), sun = dir.file("old/sun.jpg");
    const std::string album = dir.file("a.alb");
    ASSERT_TRUE(
        writeAlbumFile(album, specOf({{"Beach", {sea, sun}}, {"City", {dir.file("x/sea.jpg")}}})));
    // The last field is a piece of the message, looked for with find, so the wording around it may
    // change. In the case not stored, the path is unknown but its file name is not, and the
    // message has to name the stored picture of that name. In the last case Beach would end up
    // with the path of sun twice.
    const struct {
        const char* what;
        std::string oldPath, newPath;
        ops::Kind kind;
        std::string says;
    } cases[] = {
        {"no old path", "", dir.file("new/sea.jpg"), ops::Kind::Usage, "old path is empty"},
        {"no new path", sea, "", ops::Kind::Usage, "new path is empty"},
        {"not stored", dir.file("y/sea.jpg"), dir.file("new/sea.jpg"), ops::Kind::NotFound,
         "(stored with that name: " + sea},
        {"where it is", sea, sea, ops::Kind::Conflict, "is already stored as"},
        {"taken in its category", sea, sun, ops::Kind::Conflict, "Beach already holds " + sun},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ops::OpenedAlbum opened(album, ops::OpenedAlbum::Access::Edit);
        // The paths are taken from the album just opened, so the comparison after the refusal
        // covers both categories.
        const std::vector<std::string> before = pathsOf(opened);
        const auto refusal = refusalOf([&] { ops::relocatePicture(opened, c.oldPath, c.newPath); });
        ASSERT_TRUE(refusal.has_value());
        EXPECT_EQ(refusal->kind, c.kind) << refusal->message;
        EXPECT_NE(refusal->message.find(c.says), std::string::npos) << refusal->message;
        EXPECT_EQ(pathsOf(opened), before);
        EXPECT_EQ(opened.album().isModified(), 0);
    }
    ops::OpenedAlbum reader(album, ops::OpenedAlbum::Access::Read);
    const auto refusal =
        refusalOf([&] { ops::relocatePicture(reader, sea, dir.file("new/sea.jpg")); });
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(refusal->kind, ops::Kind::ReadOnly);
}

// Every copy moves; a folder takes the picture under its own name; a file
// that is not there is a warning, not a refusal.
TEST(RelocatePicture, MovesEveryCopyAndWarnsOfAFileNotThere) {
    TempDir dir("opsrelocate");
    const std::string sea = dir.file("old/sea.jpg");
    const std::string album = dir.file("a.alb");
    // City is empty and stands between the two that hold the picture, so the result has to name
    // Beach and Sea and leave City out.
    ASSERT_TRUE(writeAlbumFile(album, specOf({{"Beach", {sea}}, {"City", {}}, {"Sea", {sea}}})));
    // The folder exists but no sea.jpg is put into it. That is what brings the warning, while the
    // move itself goes ahead.
    const std::string folder = dir.subdir("new");

    ops::OpenedAlbum opened(album, ops::OpenedAlbum::Access::Edit);
    // The new path is a folder here, so the file name is taken from the old one: "new" becomes
    // "new/sea.jpg".
    const ops::RelocatedPicture moved = ops::relocatePicture(opened, sea, folder);
    EXPECT_EQ(moved.from, sea);
    EXPECT_EQ(moved.to, folder + "/sea.jpg");
    EXPECT_EQ(moved.categories, (std::vector<std::string>{"Beach", "Sea"}));
    ASSERT_EQ(moved.warnings.size(), 1u);
    EXPECT_EQ(moved.warnings[0], folder + "/sea.jpg is not a file on this machine");
    EXPECT_EQ(pathsOf(opened), (std::vector<std::string>{moved.to, moved.to}));
    EXPECT_NE(opened.album().isModified(), 0);

    dir.writeFile("new/sun.jpg", "x");
    // The second move starts from the path the first one gave, which is known so far only to the
    // album in memory, as nothing was saved. The new path names a file that exists, so the name
    // changes as well and no warning comes.
    const ops::RelocatedPicture again =
        ops::relocatePicture(opened, moved.to, dir.file("new/sun.jpg"));
    EXPECT_TRUE(again.warnings.empty());
}

// The plan is tried on the album in memory: the file is written only by
// relocateFolder, and a folder no picture lies under is refused with the
// stored folders nearest to it.
TEST(RelocateFolder, PlansInMemoryAndWritesOnlyWhenAsked) {
    TempDir dir("opsrelocate");
    const std::string album = dir.file("a.alb");
    ASSERT_TRUE(writeAlbumFile(
        album, specOf({{"Beach", {"/old/trip/sea.jpg", "/old/trip/sun.jpg", "/else/a.jpg"}}})));
    // The bytes are kept so that the plan can be shown to leave the file alone.
    const std::string bytes = TempDir::readFile(album);

    // The folder is one letter away from the stored "/old/trip/", so that is the one the message
    // has to offer.
    const auto refusal = refusalOf([&] { ops::planRelocation(album, "/old/trap", dir.path()); });
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(refusal->kind, ops::Kind::NotFound);
    EXPECT_NE(refusal->message.find("(the nearest stored folders: /old/trip/"), std::string::npos)
        << refusal->message;

    // Two of the three pictures lie under the folder, hence 2; "/else/a.jpg" is not touched. The
    // new folder exists, and that is enough for a plan without warnings, though neither picture is
    // in it.
    const ops::FolderRelocation plan = ops::planRelocation(album, "/old/trip", dir.path());
    EXPECT_EQ(plan.changed, 2);
    EXPECT_EQ(plan.from, "/old/trip");
    EXPECT_TRUE(plan.warnings.empty());
    EXPECT_EQ(TempDir::readFile(album), bytes);

    // The plan carries all that is needed, the album's path included, so no open album is passed.
    // The file is then opened anew to see what was written, and the pictures must still stand in
    // their old order.
    ops::relocateFolder(plan);
    const ops::OpenedAlbum after(album, ops::OpenedAlbum::Access::Read);
    EXPECT_EQ(pathsOf(after), (std::vector<std::string>{dir.path() + "/sea.jpg",
                                                        dir.path() + "/sun.jpg", "/else/a.jpg"}));
}
