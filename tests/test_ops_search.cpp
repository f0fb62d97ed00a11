// The searches both hosts run, called in-process: what kind of refusal
// each request meets, and what the result tells a host that shows it
// rather than lists it.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "album/album.h"
#include "ops/album_items.h"
#include "ops/opened_album.h"
#include "ops/refusal.h"
#include "ops/search.h"
#include "platform/objects/can.h"
#include "platform/objects/item.h"
#include "platform/objects/tab.h"
#include "support/album_files.h"
#include "support/temp_dir.h"

namespace {

using Access = ops::OpenedAlbum::Access;

// The kind a call refuses with; none when it does not refuse.
template <typename Call>
std::optional<ops::Kind> refusalOf(Call&& call) {
    // Only a Refusal is caught. Any other exception passes through and fails the test, so it
    // cannot be mistaken for a call that was answered.
    try {
        call();
    } catch (const ops::Refusal& refusal) {
        return refusal.kind;
    }
    return std::nullopt;
}

// File names without their folders, in the order of the tab, so the expected lists stay short and
// still check the order.
std::vector<std::string> namesOn(TTab* tab) {
    std::vector<std::string> names;
    for (int i = 0; i < ops::pictureCount(tab); ++i)
        names.push_back(ops::fileNameOf(dynamic_cast<TItem*>(tab->getCan()->at(i))));
    return names;
}

// Each test gets a fixture of its own, and with it a temporary folder of its own.
class OpsSearch : public ::testing::Test {
protected:
    std::string write(const AlbumSpec& spec) {
        // The name is the same at each call, so a second write in one test replaces the first
        // album. An album opened from the earlier one should be closed by then.
        const std::string file = dir_.file("a.alb");
        // EXPECT is used because a failing ASSERT returns without a value, which this function
        // cannot do.
        EXPECT_TRUE(writeAlbumFile(file, spec));
        return file;
    }
    TempDir dir_{"opssearch"};
};

// What decides is whether the Found tab holds a picture that no other category has. If not, a
// search may replace it; if so, the search is refused unless it is told to replace the tab.
TEST_F(OpsSearch, AFoundTabOfTheUsersOwnIsAConflictAndStaysAsItWas) {
    AlbumSpec spec;
    spec.tabs = {{"Beach", {{"/p/beach/sea-1.jpg", "Sea", ""}, {"/p/beach/sand.jpg", "", ""}}},
                 // Copies of Beach's pictures, as a search leaves them...
                 {"Found", {{"/p/beach/sea-1.jpg", "Sea", ""}}}};
    const std::string copies = write(spec);
    {
        ops::OpenedAlbum album(copies, Access::Edit);
        // The values after the text are the dates, whether to keep the result in the Found tab,
        // whether to replace a tab of the user's own, and whether to list the matches.
        ops::FindRequest keep{"sand", {}, true, false, true};
        const ops::FoundPictures found = ops::findPictures(album, keep);
        EXPECT_TRUE(found.kept);
        ASSERT_NE(found.found, nullptr);
        // The old sea-1.jpg is gone from the tab and nothing was refused, though replacing was not
        // asked for. The number of tabs stays 2, so the tab was used again, not joined by a second
        // one.
        EXPECT_EQ(namesOn(found.found), (std::vector<std::string>{"sand.jpg"}));
        EXPECT_EQ(album.tabs().size(), 2u);
    }
    // ...and one picture the album holds nowhere else: the user's.
    spec.tabs[1].pictures.push_back({"/p/garden/sea-rose.jpg", "", ""});
    const std::string own = write(spec);
    // Both passes read the same file and neither saves, so the second starts from the same tab
    // that made the first one refuse.
    for (const bool replaceFound : {false, true}) {
        ops::OpenedAlbum album(own, Access::Edit);
        TTab* before = album.album().getFoundTab();
        ASSERT_NE(before, nullptr);
        ops::FindRequest keep{"sea", {}, true, replaceFound, true};
        if (!replaceFound) {
            EXPECT_EQ(refusalOf([&] { ops::findPictures(album, keep); }), ops::Kind::Conflict);
            // The refused search must leave the very same tab object in place, with both of its
            // pictures.
            EXPECT_EQ(album.album().getFoundTab(), before);
            EXPECT_EQ(namesOn(before), (std::vector<std::string>{"sea-1.jpg", "sea-rose.jpg"}));
            continue;
        }
        const ops::FoundPictures found = ops::findPictures(album, keep);
        EXPECT_TRUE(found.kept);
        // The picture sea-1.jpg is in Beach and in Found but counts once; with sea-rose.jpg that
        // makes 2.
        EXPECT_EQ(found.count, 2);
        EXPECT_EQ(namesOn(found.found), (std::vector<std::string>{"sea-1.jpg", "sea-rose.jpg"}));
        // The match met first on Beach is told as Beach's; the other has
        // only the tab it was found on.
        ASSERT_EQ(found.matches.size(), 2u);
        EXPECT_EQ(ops::nameOf(found.matches[0].category), "Beach");
        EXPECT_EQ(found.matches[1].category, found.found);
    }
    // Without keep nothing is saved, so nothing is in the way.
    ops::OpenedAlbum album(own, Access::Read);
    // The album is open for reading only, and the user's tab is still there, yet the search is
    // answered with the same count.
    const ops::FoundPictures listed = ops::findPictures(album, {"sea", {}, false, false, true});
    EXPECT_FALSE(listed.kept);
    EXPECT_EQ(listed.count, 2);
}

TEST_F(OpsSearch, AHostThatShowsTheTabGetsTheCountAlone) {
    AlbumSpec spec;
    spec.tabs = {{"Beach", {{"/p/a.jpg", "sea", ""}, {"/p/b.jpg", "sea", ""}}},
                 {"Lake", {{"/p/a.jpg", "sea", ""}, {"/p/c.jpg", "lake", ""}}}};
    ops::OpenedAlbum album(write(spec), Access::Browse);
    // The last value is false, so no matches are listed: the host shows the tab itself and needs
    // only the number.
    ops::FindRequest shown{"sea", {}, true, false, false};
    const ops::FoundPictures found = ops::findPictures(album, shown);
    EXPECT_EQ(found.count, 2);  // a.jpg once, on whichever tab
    EXPECT_TRUE(found.matches.empty());
    ASSERT_NE(found.found, nullptr);
    EXPECT_EQ(ops::pictureCount(found.found), 2);
    // With nothing found there is no tab to show: found is null and kept is false although keeping
    // was asked for. A host must check this before it uses the tab.
    const ops::FoundPictures none = ops::findPictures(album, {"volcano", {}, true, false, false});
    EXPECT_EQ(none.count, 0);
    EXPECT_EQ(none.found, nullptr);
    EXPECT_FALSE(none.kept);
}

TEST_F(OpsSearch, RequestsThatCannotBeAnsweredAreToldApartByKind) {
    AlbumSpec spec;
    // Beach holds two files of the same name from different folders, so "Beach/sea.jpg" could mean
    // either. The other category has a slash in its own name, so a place cannot simply be split at
    // its first slash.
    spec.tabs = {{"Beach", {{"/p/one/sea.jpg", "", ""}, {"/p/two/sea.jpg", "", ""}}},
                 {"Trips/2019", {{"/p/alps.jpg", "sea", ""}}}};
    ops::OpenedAlbum album(write(spec), Access::Browse);
    const ops::TakenRange in2019{"2019", "2019"};
    // A case without a kind must be answered, not refused. Dates alone are enough for a search
    // that only lists, but not for one that keeps its result. A start that does not exist is
    // NotFound, while one that fits two pictures is Invalid.
    const struct {
        const char* what;
        std::function<void()> call;
        std::optional<ops::Kind> kind;
    } cases[] = {
        {"find without text", [&] { ops::findPictures(album, {}); }, ops::Kind::Usage},
        {"find --keep with dates alone",
         [&] {
             ops::findPictures(album, {"", in2019, true, false, true});
         },
         ops::Kind::Usage},
        {"find with dates alone",
         [&] {
             ops::findPictures(album, {"", in2019});
         },
         std::nullopt},
        {"next without text",
         [&] {
             ops::findNext(album, {"", ""});
         },
         ops::Kind::Usage},
        {"next from no category",
         [&] {
             ops::findNext(album, {"sea", "Lake"});
         },
         ops::Kind::NotFound},
        {"next from no picture",
         [&] {
             ops::findNext(album, {"sea", "Beach/sand.jpg"});
         },
         ops::Kind::NotFound},
        {"next from a name two pictures share",
         [&] {
             ops::findNext(album, {"sea", "Beach/sea.jpg"});
         },
         ops::Kind::Invalid},
        {"next from a category with a slash",
         [&] {
             ops::findNext(album, {"sea", "Trips/2019"});
         },
         std::nullopt},
        {"next from a picture of it",
         [&] {
             ops::findNext(album, {"sea", "Trips/2019/alps.jpg"});
         },
         std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(refusalOf(c.call), c.kind) << c.what;
}

// The same search is made under two kinds of access. Both find the picture, but only with Browse
// does it become the album's current place, which a save then writes to the file.
TEST_F(OpsSearch, NextKeepsThePlaceOnlyWhereASaveCanKeepIt) {
    AlbumSpec spec;
    // The text also fits sea-1.jpg, the very first picture, yet the search must give sea-2.jpg in
    // Lake: it goes on from the place the album was left at, not from its beginning.
    spec.tabs = {{"Beach", {{"/p/sea-1.jpg", "", ""}, {"/p/sand.jpg", "", ""}}, true, 1},
                 {"Lake", {{"/p/lake.jpg", "", ""}, {"/p/sea-2.jpg", "", ""}}}};
    const std::string file = write(spec);
    const ops::NextRequest sea{"sea", ""};
    {
        ops::OpenedAlbum album(file, Access::Read);
        const ops::NextMatch match = ops::findNext(album, sea);
        ASSERT_NE(match.picture, nullptr);
        EXPECT_EQ(ops::fileNameOf(match.picture), "sea-2.jpg");
        // With read access the match is returned but not kept, so the next block starts from the
        // same stored place.
        EXPECT_FALSE(match.kept);
    }
    {
        ops::OpenedAlbum album(file, Access::Browse);
        const ops::NextMatch match = ops::findNext(album, sea);
        ASSERT_NE(match.picture, nullptr);
        EXPECT_EQ(ops::nameOf(match.category), "Lake");
        // The place is written as category and file name, the same form that findNext takes as a
        // start.
        EXPECT_EQ(ops::placeOf(album, match.category, match.picture), "Lake/sea-2.jpg");
        EXPECT_TRUE(match.kept);
        album.save();
    }
    // Read back, the match is where the next search starts.
    ops::OpenedAlbum album(file, Access::Read);
    ASSERT_NE(album.album().getCurrentTab(), nullptr);
    EXPECT_EQ(ops::nameOf(album.album().getCurrentTab()), "Lake");
    ASSERT_NE(ops::currentPictureOf(album.album()), nullptr);
    EXPECT_EQ(ops::fileNameOf(ops::currentPictureOf(album.album())), "sea-2.jpg");
    // Lake's sea-2.jpg is the last picture of the last category, so the search goes round to the
    // beginning and meets sea-1.jpg in Beach.
    const ops::NextMatch wrapped = ops::findNext(album, sea);
    ASSERT_NE(wrapped.picture, nullptr);
    EXPECT_EQ(ops::fileNameOf(wrapped.picture), "sea-1.jpg");
}

}  // namespace
