// Searching through the built album program: words found anywhere,
// without regard to case or accents, and next stepping on from run to run.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/album_files.h"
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
