// Searching through the built album program: words found anywhere,
// without regard to case or accents, and next stepping on from run to run.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/album_files.h"
#include "support/album_snapshot.h"
#include "support/cli_test.h"
#include "support/temp_dir.h"

using nlohmann::json;
using namespace cli_test;

namespace {

class CliSearch : public CliTest {
protected:
    // Names of the pictures `find --json` lists for `text`.
    std::vector<std::string> found(const std::string& album, const std::string& text) {
        Outcome run = this->album({"find", "--json", album, text});
        EXPECT_TRUE(run.status == 0 || run.status == 1) << run.err;
        std::vector<std::string> names;
        const json doc = json::parse(run.out);
        for (const json& m : doc["matches"]) names.push_back(m["name"]);
        return names;
    }
};

TEST_F(CliSearch, EveryWordAnywhereIgnoringCaseAndAccents) {
    const std::string pics = pictures();
    AlbumSpec spec;
    spec.tabs = {{"Trips",
                  {{"/p/alps/a.jpg", "Caf\xC3\xA9 in Z\xC3\xBCrich", "snow, ski, Alps"},
                   {"/p/alps/b.jpg", "Cafe\xCC\x81 by the lake", "summer"},
                   {"/p/sea/ski-jump.jpg", "", ""},
                   {"/p/sea/c.jpg", "snow on the beach", "winter"}}}};
    const std::string trips = file("trips.alb");
    ASSERT_TRUE(writeAlbumFile(trips, spec));
    struct Case {
        const char* text;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"cafe", {"a.jpg", "b.jpg"}},  // composed and decomposed alike
        {"CAF\xC3\x89", {"a.jpg", "b.jpg"}},
        {"zurich", {"a.jpg"}},
        {"snow ski", {"a.jpg"}},  // each word somewhere
        {"ski snow", {"a.jpg"}},
        {"ski sea", {"ski-jump.jpg"}},  // file name and folder
        {"alps lake", {"b.jpg"}},       // folder and caption
        {"\"the lake\"", {"b.jpg"}},    // quotes keep a phrase
        {"\"lake the\"", {}},
        {"snow winter beach", {"c.jpg"}},
        {"snow volcano", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(found(trips, c.text), c.names) << c.text;
}

TEST_F(CliSearch, NextStepsOnFromRunToRun) {
    const std::string family = sampleAlbum();
    const std::string pics = pictures();
    ok({"add", family, "Mountains", pics + "/mountains/mountains-1.jpg"});
    ok({"caption", family, "Beach", "beach-2.jpg", "Blue sea"});
    ok({"caption", family, "Beach", "beach-4.jpg",
        "Bl\xC3\xBC"
        "e lagoon"});
    ok({"caption", family, "Mountains", "mountains-1.jpg", "Blue sky"});
    const std::string beach2 = "Beach: " + pics + "/beach/beach-2.jpg  Blue sea\n";
    const std::string beach4 = "Beach: " + pics +
                               "/beach/beach-4.jpg  Bl\xC3\xBC"
                               "e lagoon\n";
    const std::string mountains1 = "Mountains: " + pics + "/mountains/mountains-1.jpg  Blue sky\n";
    // Each run starts after the match of the one before, and wraps.
    for (const std::string& expected : {beach2, beach4, mountains1, beach2, beach4})
        EXPECT_EQ(ok({"next", family, "blue"}), expected);
    const json info = json::parse(ok({"info", "--json", family}));
    EXPECT_EQ(info["currentCategory"], "Beach");
    EXPECT_EQ(info["currentPicture"], pics + "/beach/beach-4.jpg");
    // --from still says where to start; the search goes on from its match.
    EXPECT_EQ(ok({"next", family, "blue", "--from", "Beach"}), beach2);
    EXPECT_EQ(ok({"next", family, "blue"}), beach4);

    const json next = json::parse(ok({"next", "--json", family, "blue"}));
    EXPECT_EQ(next["category"], "Mountains");
    EXPECT_EQ(next["path"], pics + "/mountains/mountains-1.jpg");
    EXPECT_EQ(next["name"], "mountains-1.jpg");
    EXPECT_EQ(next["caption"], "Blue sky");
    EXPECT_EQ(next["kept"], true);
    EXPECT_EQ(next["from"], "Mountains/mountains-1.jpg");
}

// Once next has stepped into another category, that category and its
// match are the current pair: in the file as the engine reads it back
// (which takes the first current picture it meets), and in info.
TEST_F(CliSearch, NextIntoAnotherCategoryMakesThatCategoryAndItsMatchCurrent) {
    const std::string family = sampleAlbum();
    const std::string pics = pictures();
    ok({"add", family, "Mountains", pics + "/mountains"});
    ok({"caption", family, "Beach", "beach-3.jpg", "Snow on sand"});
    ok({"caption", family, "Mountains", "mountains-2.jpg", "Snow"});
    ok({"caption", family, "Mountains", "mountains-4.jpg", "Fresh snow"});
    struct Step {
        std::string category, name;
        int tab, picture;  // where they stand in the album
    };
    const std::vector<Step> steps{{"Beach", "beach-3.jpg", 0, 2},
                                  {"Mountains", "mountains-2.jpg", 1, 1},
                                  {"Mountains", "mountains-4.jpg", 1, 3},
                                  {"Beach", "beach-3.jpg", 0, 2}};
    for (const Step& step : steps) {
        const std::string path = pics + "/" + (step.tab == 0 ? "beach/" : "mountains/") + step.name;
        const json next = json::parse(ok({"next", "--json", family, "snow"}));
        EXPECT_EQ(next["category"], step.category);
        EXPECT_EQ(next["path"], path);
        const json info = json::parse(ok({"info", "--json", family}));
        EXPECT_EQ(info["currentCategory"], step.category) << step.name;
        EXPECT_EQ(info["currentPicture"], path) << step.name;
        EXPECT_NE(
            ok({"info", family}).find("\nCurrent:     " + step.category + " / " + step.name + "\n"),
            std::string::npos)
            << step.name;
        int opened = -1;
        const AlbumSnapshot read = snapshotOfFile(family, &opened);
        ASSERT_EQ(opened, 0);
        EXPECT_EQ(read.currentTab, step.tab) << step.name;
        EXPECT_EQ(read.currentPictureTab, step.tab) << step.name;
        EXPECT_EQ(read.currentPicture, step.picture) << step.name;
    }
}

// A file in which the first category still has a current picture of its
// own (an earlier next, or another program, left it so) makes the album's
// current picture one of another category than the current one: info
// names the current category's own picture, where next starts after it.
TEST_F(CliSearch, InfoAndNextTakeTheCurrentCategorysOwnPicture) {
    const std::string family = file("other.alb");
    AlbumSpec spec = specOf({{"Alps", {"/p/alps/ski-1.jpg", "/p/alps/ski-2.jpg"}},
                             {"Seaside", {"/p/sea/beach-1.jpg", "/p/sea/beach-2.jpg"}}});
    spec.tabs[0].currentPicture = 0;
    spec.tabs[1].selected = true;
    spec.tabs[1].currentPicture = 0;
    ASSERT_TRUE(writeAlbumFile(family, spec));
    const json info = json::parse(ok({"info", "--json", family}));
    EXPECT_EQ(info["currentCategory"], "Seaside");
    EXPECT_EQ(info["currentPicture"], "/p/sea/beach-1.jpg");
    EXPECT_NE(ok({"info", family}).find("\nCurrent:     Seaside / beach-1.jpg\n"),
              std::string::npos);
    // Every picture is captioned "caption PATH".
    EXPECT_EQ(ok({"next", family, "caption"}),
              "Seaside: /p/sea/beach-2.jpg  caption /p/sea/beach-2.jpg\n");
}

// A read-only album is searched all the same; the place is not kept.
TEST_F(CliSearch, NextOnAReadOnlyAlbumSaysThePlaceIsNotKept) {
    const std::string family = sampleAlbum();
    ok({"caption", family, "Beach", "beach-2.jpg", "Blue sea"});
    // Every album opens read-only from the alternate picture drive.
    useAlternateDrive("/");
    const std::string before = TempDir::readFile(family);
    for (int run = 0; run < 2; ++run) {
        Outcome next = album({"next", family, "blue"});
        EXPECT_EQ(next.status, 0);
        EXPECT_EQ(next.out, "Beach: " + pictures() + "/beach/beach-2.jpg  Blue sea\n");
        expectOneSentence(next, "warning: " + family +
                                    " lies on the alternate picture drive and is read-only; the "
                                    "next search starts from the same place");
    }
    EXPECT_EQ(TempDir::readFile(family), before);
}

}  // namespace
