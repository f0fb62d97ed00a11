// album versions, diff, restore and undo as a user runs them: what each
// says, the JSON of versions and diff, and the refusals with exit 1.
#include <gtest/gtest.h>
#include <stdio.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/cli_test.h"

using nlohmann::json;
using namespace cli_test;

namespace {

class CliVersions : public CliTest {};

TEST_F(CliVersions, RemovedCategoryComesBackAndTheUndoCanBeUndone) {
    const std::string family = sampleAlbum();
    // The whole file is kept as bytes, here and again after the removal, so undo and restore have
    // to bring back the identical file and not just an album with equal contents.
    const std::string before = TempDir::readFile(family);
    ok({"rm-category", family, "Beach"});
    const std::string removed = TempDir::readFile(family);

    const json listed = json::parse(ok({"versions", family, "--json"}));
    ASSERT_EQ(listed["versions"].size(), 4u) << "one for each edit of the sample album but new";
    // Versions come newest first, so index 0 is the state saved just before the removal. It still
    // counts 2 categories and 4 pictures, and as Beach takes 4 pictures with it, all of them were
    // in Beach.
    const json& last = listed["versions"][0];
    EXPECT_EQ(last["description"], "removed the category Beach and its 4 pictures");
    EXPECT_EQ(last["categories"], 2);
    EXPECT_EQ(last["pictures"], 4);
    EXPECT_EQ(last["damaged"], false);
    const int n = last["number"];

    EXPECT_EQ(ok({"diff", family, std::to_string(n)}),
              "since version " + std::to_string(n) +
                  ": 1 category removed (Beach)\nsince version " + std::to_string(n) +
                  ": 4 pictures removed\n");
    const json diff = json::parse(ok({"diff", family, std::to_string(n), "--json"}));
    EXPECT_EQ(diff["categoriesRemoved"], json::array({"Beach"}));
    EXPECT_EQ(diff["picturesRemoved"].size(), 4u);
    EXPECT_EQ(diff["picturesRemoved"][0]["category"], "Beach");

    EXPECT_EQ(ok({"undo", family}), "restored version " + std::to_string(n) + " of " + family +
                                        "; what it replaced is version " + std::to_string(n + 1) +
                                        "\n");
    EXPECT_EQ(TempDir::readFile(family), before);
    // This goes back to version n + 1, the album without Beach that the first undo saved when it
    // replaced it.
    ok({"undo", family});
    EXPECT_EQ(TempDir::readFile(family), removed) << "undo again is redo";
    ok({"restore", family, std::to_string(n)});
    EXPECT_EQ(TempDir::readFile(family), before);

    const std::string text = ok({"versions", family});
    // Each of the three steps back saved what it replaced: the first undo as n + 1, the second as
    // n + 2 and the restore as n + 3. Position 0 in the text proves that the newest one leads.
    EXPECT_EQ(text.rfind(std::to_string(n + 3) + "  ", 0), 0u) << "newest first:\n" << text;
    EXPECT_NE(text.find("before: removed the category Beach and its 4 pictures"), std::string::npos)
        << text;
}

TEST_F(CliVersions, RefusalsChangeNothing) {
    const std::string family = sampleAlbum();
    ok({"add-category", family, "City"});
    // Another program's save: a new file under the name.
    const std::string theirs = TempDir::readFile(family);
    const std::string copy = file("copy.alb");
    ok({"new", copy});
    // The rename puts a different file under the album's path, while the last edit recorded for
    // that path is still the adding of City. Undo has to notice this mismatch rather than
    // overwrite the newcomer.
    ASSERT_EQ(::rename(copy.c_str(), family.c_str()), 0);
    const std::string now = TempDir::readFile(family);
    // If both files had equal bytes, the undo case below would have nothing to detect.
    ASSERT_NE(now, theirs);

    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    // An album that was only created has no versions, so it serves the case with nothing to go
    // back to.
    ok({"new", file("fresh.alb")});
    const std::vector<Case> cases = {
        {{"undo", family}, "was changed since its last edit (added the category City)"},
        {{"restore", family, "99"}, "has no version 99"},
        {{"diff", family, "99"}, "has no version 99"},
        {{"undo", file("fresh.alb")}, "has no earlier version to go back to"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        const Outcome run = album(c.args);
        // A refusal leaves standard output empty and puts exactly one line on standard error, so
        // scripts never take a message for a result.
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        ASSERT_EQ(run.errLines().size(), 1u) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(TempDir::readFile(family), now);
    }
    EXPECT_EQ(ok({"versions", file("fresh.alb")}),
              file("fresh.alb") + " has no earlier versions\n");
}

}  // namespace
