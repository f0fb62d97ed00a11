// Everyday edits through the built album program: the user's "Found"
// category and captions survive, categories are renamed and moved,
// pictures moved, copied, removed and sorted, names and texts kept in
// composed form.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/album_files.h"
#include "support/cli_test.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace cli_test;

namespace {

// Edits albums with the built program and reads them back through ls as JSON, so each check sees
// what reached the file and not a state the test keeps. categories, picturesOf and namesIn turn
// that JSON into plain lists in album order, which the tests compare with literal lists. Albums
// come from sampleAlbum, with 4 pictures in Beach and an empty Mountains, or from writeAlbumFile
// where texts or names must be there before the first command. Tests of refused commands keep the
// file's bytes beforehand and expect the same bytes afterwards. Edits add up within a test, so the
// order of its commands matters.
class CliEdit : public CliTest {
protected:
    std::vector<std::string> categories(const std::string& album) {
        std::vector<std::string> names;
        // doc has to outlive the loop, which holds a reference into it; a temporary in its place
        // could be gone before the first name is read.
        const json doc = ls(album);
        for (const json& c : doc["categories"]) names.push_back(c["name"]);
        return names;
    }
    // name, caption and keywords of each picture of a category.
    std::vector<std::vector<std::string>> picturesOf(const std::string& album,
                                                     const std::string& category) {
        std::vector<std::vector<std::string>> out;
        const json doc = json::parse(ok({"ls", "--json", album, category}));
        // The three fields must be JSON strings, or the conversion throws. A picture without a
        // caption therefore shows up as "", which is what the tests compare with.
        for (const json& p : doc["pictures"])
            out.push_back({p["name"], p["caption"], p["keywords"]});
        return out;
    }
    std::vector<std::string> namesIn(const std::string& album, const std::string& category) {
        std::vector<std::string> out;
        // The name is the first of the three texts picturesOf gives for each picture.
        for (const auto& p : picturesOf(album, category)) out.push_back(p[0]);
        return out;
    }
};

TEST_F(CliEdit, TheNameFoundIsKeptForSearchResults) {
    const std::string family = sampleAlbum();
    const std::string before = TempDir::readFile(family);
    // The name is guarded on both ways in, adding and renaming, in any letter case and with blanks
    // around it: " found " is trimmed before it is compared.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"add-category", family, "Found"},
                                               {"add-category", family, " found "},
                                               {"rename", family, "Beach", "FOUND"}}) {
        SCOPED_TRACE(args[0] + " " + args[2]);
        Outcome run = album(args);
        EXPECT_EQ(run.status, 1);
        // The error must be a single line, but just its core is compared, so the wording around it
        // may change.
        ASSERT_EQ(run.errLines().size(), 1u) << run.err;
        EXPECT_NE(run.err.find("is kept for search results"), std::string::npos) << run.err;
        EXPECT_EQ(TempDir::readFile(family), before);
    }
}

// An album made elsewhere may hold a category "Found" of its own: a kept
// search does not wipe it unless told to.
TEST_F(CliEdit, FindKeepLeavesTheUsersFoundCategoryAlone) {
    const std::string pics = pictures();
    AlbumSpec spec;
    // The album is written directly because the program itself refuses to make a category Found.
    // Its garden-1 has a caption of its own and the keyword "sea", so replacing the category would
    // lose the user's texts.
    spec.tabs = {{"Beach", {{pics + "/beach/beach-1.jpg", "Sea", ""}}},
                 {"Found",
                  {{pics + "/garden/garden-1.jpg", "Roses of my own", "sea"},
                   {pics + "/garden/garden-2.jpg", "", ""}}}};
    const std::string album_ = file("elsewhere.alb");
    ASSERT_TRUE(writeAlbumFile(album_, spec));
    const std::string before = TempDir::readFile(album_);

    // "sea" has matches, so the refusal comes from the category that would be overwritten and not
    // from an empty result.
    Outcome refused = album({"find", "--keep", album_, "sea"});
    EXPECT_EQ(refused.status, 1);
    expectOneSentence(refused, album_ +
                                   " has a category \"Found\" of 2 pictures that is not just an "
                                   "earlier search's result, and find --keep would replace it; "
                                   "rename it (album rename " +
                                   album_ + " Found NEW) or give --replace-found");
    EXPECT_EQ(TempDir::readFile(album_), before);
    // Listing the matches without keeping them changes nothing either.
    ok({"find", album_, "sea"});
    EXPECT_EQ(TempDir::readFile(album_), before);

    // Renamed, it is an ordinary category and the search gets a tab of its own.
    ok({"rename", album_, "Found", "Garden"});
    ok({"find", "--keep", album_, "sea"});
    EXPECT_EQ(categories(album_), (std::vector<std::string>{"Beach", "Garden", "Found"}));
    // Both pictures went along with the rename, and the new Found did not touch them.
    EXPECT_EQ(picturesOf(album_, "Garden").size(), 2u);
    // A tab the search made is replaced by the next search without asking.
    ok({"find", "--keep", album_, "roses"});
    EXPECT_EQ(categories(album_), (std::vector<std::string>{"Beach", "Garden", "Found"}));
    // "roses" is in the caption of garden-1 in Garden. The earlier Found held a copy with the same
    // caption, yet the picture comes up once, and beach-1 from the first search is gone.
    EXPECT_EQ(namesIn(album_, "Found"), (std::vector<std::string>{"garden-1.jpg"}));
    // A caption written on the kept result makes it the user's.
    ok({"caption", album_, "Found", "garden-1.jpg", "Changed here"});
    // One changed caption is enough: the same command that succeeded twice above now ends with
    // status 1.
    Outcome again = album({"find", "--keep", album_, "sea"});
    EXPECT_EQ(again.status, 1) << again.out;
    ok({"find", "--keep", "--replace-found", album_, "sea"});
    // beach-1 matches by its caption "Sea", garden-1 by the keyword it still has in Garden.
    // "Changed here" stood in the replaced category alone and is given up with it.
    EXPECT_EQ(namesIn(album_, "Found"), (std::vector<std::string>{"beach-1.jpg", "garden-1.jpg"}));
}

TEST_F(CliEdit, MergeKeepsCaptions) {
    const std::string pics = pictures();
    const std::string a = pics + "/beach/beach-1.jpg", b = pics + "/beach/beach-2.jpg";
    AlbumSpec target, source;
    // Caption and keywords are settled separately, and the target's own text wins. The empty
    // fields of beach-1 are filled with Waves and sea; beach-2 keeps "Mine" and takes just the
    // keyword sand. The category "beach" of the source joins Beach.
    target.tabs = {{"Beach", {{a, "", ""}, {b, "Mine", ""}}}};
    source.tabs = {{"beach", {{a, "Waves", "sea"}, {b, "Theirs", "sand"}}}};
    const std::string into = file("into.alb"), from = file("from.alb");
    ASSERT_TRUE(writeAlbumFile(into, target));
    ASSERT_TRUE(writeAlbumFile(from, source));
    ok({"merge", into, from});
    EXPECT_EQ(picturesOf(into, "Beach"),
              (std::vector<std::vector<std::string>>{{"beach-1.jpg", "Waves", "sea"},
                                                     {"beach-2.jpg", "Mine", "sand"}}));
}

// Logs get a line per album, with its place among all of them.
TEST_F(CliEdit, MergeTellsWhichAlbumOfHowMany) {
    const std::string one = sampleAlbum("one.alb"), two = sampleAlbum("two.alb"),
                      three = sampleAlbum("three.alb");
    // The target is not made beforehand: merge creates it and says so in the first line.
    const std::string target = file("all.alb");
    Outcome run = album({"merge", target, one, two, three});
    EXPECT_EQ(run.status, 0) << run.err;
    // The whole error output is compared, so one more or one fewer line of progress fails. Each
    // progress line gives the place, the total and the bare file name without its folder.
    EXPECT_EQ(run.errLines(), (std::vector<std::string>{
                                  "album: " + target + " does not exist; the merge makes it",
                                  "Merging albums - album 1 of 3 - Merging album one.alb",
                                  "Merging albums - album 2 of 3 - Merging album two.alb",
                                  "Merging albums - album 3 of 3 - Merging album three.alb"}));
}

TEST_F(CliEdit, RenameCarriesContentsAndRefusesTakenNames) {
    const std::string family = sampleAlbum();
    // The category is found by "beach" and reported by its stored name.
    EXPECT_EQ(ok({"rename", family, "beach", "Seaside"}),
              "renamed the category Beach of " + family + " to Seaside\n");
    // The whole object is compared: the category keeps its first place and its 4 pictures, and the
    // listing has no fields besides these two.
    EXPECT_EQ(ls(family)["categories"][0], (json{{"name", "Seaside"}, {"pictures", 4}}));
    const std::string before = TempDir::readFile(family);
    // The name is taken in spite of its other letter case, and the message shows the stored
    // spelling.
    Outcome taken = album({"rename", family, "Seaside", "MOUNTAINS"});
    EXPECT_EQ(taken.status, 1);
    expectOneSentence(taken, family +
                                 " already has a category named \"Mountains\" (category names "
                                 "ignore letter case)");
    EXPECT_EQ(TempDir::readFile(family), before);
    // Its own name in other letter case is no clash.
    ok({"rename", family, "Seaside", "SEASIDE"});
    EXPECT_EQ(categories(family), (std::vector<std::string>{"SEASIDE", "Mountains"}));
}

TEST_F(CliEdit, MoveBeforeOrToTheEnd) {
    const std::string family = sampleAlbum();
    // With Garden the order at the start is Beach, Mountains, Garden.
    ok({"add-category", family, "Garden"});
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> order;
    };
    // Each row starts from the order the row before it left, so rows cannot be swapped or dropped
    // alone. The first turns Beach, Mountains, Garden into Mountains, Garden, Beach, and the
    // second undoes it. The last repeats the third: a category already at the end stays there, and
    // that is no error.
    const Case cases[] = {
        {{"Beach", "--to-end"}, {"Mountains", "Garden", "Beach"}},
        {{"Beach", "--before", "Mountains"}, {"Beach", "Mountains", "Garden"}},
        {{"Mountains", "--to-end"}, {"Beach", "Garden", "Mountains"}},
        {{"Mountains", "--to-end"}, {"Beach", "Garden", "Mountains"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"move", family};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ok(args);
        EXPECT_EQ(categories(family), c.order);
    }
    // Beach was moved twice and still has all its pictures.
    EXPECT_EQ(picturesOf(family, "Beach").size(), 4u);
    // Without a destination the command is incomplete, hence status 2 and not a guess at a default
    // place.
    Outcome neither = album({"move", family, "Beach"});
    EXPECT_EQ(neither.status, 2);
    expectOneSentence(neither, "say where the category goes: --before CATEGORY or --to-end");
}

// A batch applies every line in one save, the same as caption would one
// by one; a bad line anywhere leaves the file as it was.
TEST_F(CliEdit, BatchAppliesEveryLineInOneSaveOrNone) {
    const std::string family = sampleAlbum();
    const std::string oneByOne = sampleAlbum("one-by-one.alb");
    ok({"caption", oneByOne, "Beach", "beach-2.jpg", "Waves at noon", "-k", "sea, sun"});
    ok({"caption", oneByOne, "Beach", "beach-3.jpg", "Rocks"});
    // The second caption for beach-2 comes without -k and so leaves its keywords alone; the batch
    // must do the same.
    ok({"caption", oneByOne, "Beach", "beach-2.jpg", "Waves at dusk"});
    // The five lines also cover the layout: a line starting with # and an empty one are passed
    // over, blanks before and between words do not count, and the carriage return at the end of
    // the Rocks line does not become part of the caption.
    const std::string edits =
        dir_.writeFile("edits.txt",
                       "# the first two\n"
                       "caption Beach beach-2.jpg \"Waves at noon\" -k \"sea, sun\"\n"
                       "\n"
                       "  caption   Beach  beach-3.jpg Rocks\r\n"
                       "caption Beach beach-2.jpg \"Waves at dusk\"\n");
    // Lines are counted, not pictures: beach-2 is set twice, which makes 3 captions on 2 pictures.
    EXPECT_EQ(ok({"batch", family, edits}), "set 3 captions in one save of " + family + "\n");
    EXPECT_EQ(picturesOf(family, "Beach"), picturesOf(oneByOne, "Beach"));
    // Three saves and one save must give the same bytes, so nothing in the file may depend on how
    // often it was written.
    EXPECT_EQ(TempDir::readFile(family), TempDir::readFile(oneByOne));
    // The later line wins for the caption, while "sea, sun" from the earlier one stays.
    EXPECT_EQ(picturesOf(family, "Beach")[1],
              (std::vector<std::string>{"beach-2.jpg", "Waves at dusk", "sea, sun"}));

    const std::string before = TempDir::readFile(family);
    struct Case {
        const char* name;
        const char* lines;
        int status;
        const char* message;
    };
    // The first two cases start with a valid caption, so a batch that saved line by line would be
    // caught with beach-1 changed. An unknown category is a matter of the album and gives 1; lines
    // that cannot be read as a caption command give 2.
    const Case cases[] = {
        {"an unknown category on a later line",
         "caption Beach beach-1.jpg Sand\ncaption Desert dune.jpg Dry\n", 1, "line 2: "},
        {"a command batch does not run", "caption Beach beach-1.jpg Sand\nrm Beach beach-1.jpg\n",
         2, "line 2: rm is not a command batch runs (it runs caption); "},
        {"a quote left open", "caption Beach beach-1.jpg \"Sand\n", 2,
         "line 1: a quote is left open; "},
        {"too few words", "caption Beach beach-1.jpg\n", 2,
         "line 1: caption takes CATEGORY PICTURE TEXT [-k KEYWORDS]; "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same file is written anew for each case, so the path in edits stays right.
        dir_.writeFile("edits.txt", c.lines);
        Outcome bad = album({"batch", family, edits});
        EXPECT_EQ(bad.status, c.status);
        ASSERT_EQ(bad.errLines().size(), 1u) << bad.err;
        EXPECT_NE(bad.err.find(c.message), std::string::npos) << bad.err;
        // Besides the line and the reason, the message tells the user that the lines before the
        // bad one were not applied either.
        EXPECT_NE(bad.err.find(family + " is left unchanged"), std::string::npos) << bad.err;
        EXPECT_EQ(TempDir::readFile(family), before);
    }
}

TEST_F(CliEdit, PicturesAreMovedAndCopiedWithoutDuplicates) {
    const std::string family = sampleAlbum();
    // The caption shows below that a copy carries its texts along.
    ok({"caption", family, "Beach", "beach-2.jpg", "Waves"});
    EXPECT_EQ(ok({"cp", family, "Beach", "beach-1.jpg", "beach-2.jpg", "--to", "Mountains"}),
              "copied 2 pictures from Beach to Mountains\n");
    // A copy of a picture already there is refused with the engine's warning.
    Outcome mv = album({"mv", family, "Beach", "beach-2.jpg", "beach-3.jpg", "--to", "Mountains"});
    // Partly done counts as done: beach-3 is moved, while beach-2, in Mountains since the copy,
    // stays in Beach, and the status is 0.
    EXPECT_EQ(mv.status, 0);
    EXPECT_EQ(mv.out, "moved 1 picture from Beach to Mountains (1 already there, left in Beach)\n");
    expectOneSentence(mv, "#800 - Picture " + pictures() +
                              "/beach/beach-2.jpg already exists in the category. It will not be "
                              "inserted.");
    // beach-2 must not vanish from its source when the target declines it, or the picture would be
    // lost from this category without having been moved.
    EXPECT_EQ(namesIn(family, "Beach"),
              (std::vector<std::string>{"beach-1.jpg", "beach-2.jpg", "beach-4.jpg"}));
    EXPECT_EQ(picturesOf(family, "Mountains"),
              (std::vector<std::vector<std::string>>{
                  {"beach-1.jpg", "", ""}, {"beach-2.jpg", "Waves", ""}, {"beach-3.jpg", "", ""}}));
    // Nothing taken: a problem, and the file stays.
    const std::string before = TempDir::readFile(family);
    Outcome none = album({"cp", family, "Beach", "beach-1.jpg", "--to", "Mountains"});
    // With not one picture copied the command fails, in contrast to the partial move above.
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(TempDir::readFile(family), before);
    // One unknown picture stops the command before any change.
    Outcome unknown =
        album({"mv", family, "Beach", "beach-1.jpg", "nope.jpg", "--to", "Mountains"});
    // beach-1.jpg is valid and comes first, so the names have to be checked before anything is
    // moved.
    EXPECT_EQ(unknown.status, 1);
    expectOneSentence(unknown,
                      "the category Beach of " + family + " holds no picture \"nope.jpg\"");
    EXPECT_EQ(TempDir::readFile(family), before);
}

TEST_F(CliEdit, RemoveSeveralPicturesOrThoseWhoseFilesAreGone) {
    const std::string family = sampleAlbum();
    // beach-1 is named twice but removed and counted once: 4 - 2 = 2.
    EXPECT_EQ(ok({"rm", family, "Beach", "beach-1.jpg", "beach-3.jpg", "beach-1.jpg"}),
              "removed 2 pictures from Beach; it holds 2 pictures\n");
    EXPECT_EQ(namesIn(family, "Beach"), (std::vector<std::string>{"beach-2.jpg", "beach-4.jpg"}));
    // A clean-up with nothing to do succeeds and says so, and the pictures whose files exist stay.
    EXPECT_EQ(ok({"rm", "--missing", family, "Beach"}),
              "every picture of Beach is there; nothing was removed\n");
    fs::remove(pictures() + "/beach/beach-4.jpg");
    // A single removed picture is reported by its full path instead of a count.
    EXPECT_EQ(ok({"rm", "--missing", family, "Beach"}),
              "removed " + pictures() + "/beach/beach-4.jpg from Beach; it holds 1 picture\n");
    EXPECT_EQ(namesIn(family, "Beach"), (std::vector<std::string>{"beach-2.jpg"}));
    // A category without pictures is refused unless --missing is given, so a forgotten name does
    // not empty the category.
    Outcome nothing = album({"rm", family, "Beach"});
    EXPECT_EQ(nothing.status, 2);
}

// A file in two categories is one file missing, and --missing alone clears
// every category in one save.
TEST_F(CliEdit, MissingFilesAreCountedOnceAndRemovedFromEveryCategory) {
    const std::string family = sampleAlbum();
    const std::string beach = pictures() + "/beach";
    // Beach keeps its 4 pictures and Mountains now holds 3, which makes 7 entries for 5 different
    // files, as beach-1 and beach-2 stand in both.
    ok({"add", family, "Mountains", beach + "/beach-1.jpg", beach + "/beach-2.jpg",
        pictures() + "/garden/garden-1.jpg"});
    fs::remove(beach + "/beach-1.jpg");
    fs::remove(beach + "/beach-2.jpg");
    Outcome checked = album({"check", family});
    EXPECT_EQ(checked.status, 1);
    // Files and entries are counted apart: 2 of the 5 files are gone, and each of them stands in
    // two categories, which gives the 4 in brackets.
    EXPECT_EQ(checked.errLines().back(), "album: 2 of 5 picture files of " + family +
                                             " are missing (4 pictures in its categories)");
    // Without a category, rm needs --missing to know what to remove.
    EXPECT_EQ(album({"rm", family}).status, 2);
    // Here entries are counted and not files: 7 - 4 = 3 remain.
    EXPECT_EQ(ok({"rm", family, "--missing"}), "removed 4 missing pictures from 2 categories of " +
                                                   family + "; it holds 3 pictures\n");
    EXPECT_EQ(namesIn(family, "Beach"), (std::vector<std::string>{"beach-3.jpg", "beach-4.jpg"}));
    EXPECT_EQ(namesIn(family, "Mountains"), (std::vector<std::string>{"garden-1.jpg"}));
    EXPECT_EQ(ok({"rm", "--missing", family}),
              "every picture of " + family + " is there; nothing was removed\n");
    // With the dead entries removed, check is content again, although the files themselves are
    // still gone.
    EXPECT_EQ(album({"check", family}).status, 0);
}

// mv, cp and rm find a picture by its full path, by a path from where they
// run, or by a file name no other picture of the category carries. A name
// that fits none, or two, stops the command before any change.
TEST_F(CliEdit, PicturesAreNamedByPathOrByAFileNameOfTheirOwn) {
    const std::string family = sampleAlbum();
    const std::string pics = pictures();
    fs::create_directories(pics + "/again");
    fs::copy_file(pics + "/beach/beach-1.jpg", pics + "/again/beach-1.jpg");
    // The copy has the same content as beach-1 and would be left out as a duplicate;
    // --keep-duplicates lets it in, so that two pictures of Beach share one file name.
    ok({"add", "--keep-duplicates", family, "Beach", pics + "/again/beach-1.jpg"});
    const std::string before = TempDir::readFile(family);
    const std::string none = "the category Beach of " + family + " holds no picture ";
    struct Case {
        std::vector<std::string> names;
        std::string error;
    };
    // In the first two rows a good name comes before the bad one and must not be acted on. The
    // third has two bad names, and the first is the one reported. File names are matched with
    // their letter case, unlike category names, and a path has to be that of a picture: its folder
    // does not stand for what is in it.
    const std::vector<Case> refused{
        {{"beach-2.jpg", "beach-1.jpg"},
         "2 pictures of Beach are named \"beach-1.jpg\"; give the full path"},
        {{"beach-2.jpg", "nothing.jpg"}, none + "\"nothing.jpg\""},
        {{"nothing.jpg", "beach-1.jpg"}, none + "\"nothing.jpg\""},
        {{"BEACH-2.jpg"}, none + "\"BEACH-2.jpg\""},
        {{pics + "/beach"}, none + "\"" + pics + "/beach\""},
        {{pics + "/beach/beach-5.jpg"}, none + "\"" + pics + "/beach/beach-5.jpg\""},
    };
    for (const char* command : {"rm", "mv", "cp"}) {
        for (const Case& c : refused) {
            std::vector<std::string> args{command, family, "Beach"};
            args.insert(args.end(), c.names.begin(), c.names.end());
            // mv and cp need a target category; rm takes no such option and would fail for the
            // wrong reason.
            if (std::string(command) != "rm") args.insert(args.end(), {"--to", "Mountains"});
            Outcome run = album(args);
            EXPECT_EQ(run.status, 1) << command << " " << c.names.back();
            expectOneSentence(run, c.error);
            EXPECT_EQ(TempDir::readFile(family), before) << command << " " << c.names.back();
        }
    }

    // Named in any order and more than once, they move in the order of
    // their category.
    const std::string relative = fs::relative(pics + "/beach/beach-3.jpg").string();
    // An absolute path would not exercise the relative form, so the test stops rather than pass
    // without having tried it.
    ASSERT_NE(relative.front(), '/');
    // Five names stand for three pictures: beach-4 is named twice, and beach-3 once by its
    // relative and once by its full path.
    EXPECT_EQ(ok({"mv", family, "Beach", "beach-4.jpg", relative, pics + "/again/beach-1.jpg",
                  "beach-4.jpg", pics + "/beach/beach-3.jpg", "--to", "Mountains"}),
              "moved 3 pictures from Beach to Mountains\n");
    std::vector<std::string> paths;
    const json moved = json::parse(ok({"ls", "--json", family, "Mountains"}));
    for (const json& p : moved["pictures"]) paths.push_back(p["path"]);
    // beach-4 was named first but comes second. The copy of beach-1 is last because it was added
    // to Beach after the others.
    EXPECT_EQ(paths,
              (std::vector<std::string>{pics + "/beach/beach-3.jpg", pics + "/beach/beach-4.jpg",
                                        pics + "/again/beach-1.jpg"}));
    // The file name is the picture's own again.
    EXPECT_EQ(ok({"rm", family, "Beach", "beach-1.jpg", pics + "/beach/beach-2.jpg"}),
              "removed 2 pictures from Beach; it holds 0 pictures\n");
}

TEST_F(CliEdit, SortPicturesIsStable) {
    const std::string family = sampleAlbum();
    // Added in the order 4, 2, 3, 1 with captions that tie.
    const std::string pics = pictures();
    ok({"add-category", family, "Mixed"});
    for (const char* n : {"4", "2", "3", "1"})
        ok({"add", family, "Mixed", pics + "/beach/beach-" + std::string(n) + ".jpg"});
    // In album order the captions read b, A, a, B for the pictures 4, 2, 3, 1: two pairs that
    // differ in letter case alone.
    ok({"caption", family, "Mixed", "beach-4.jpg", "b"});
    ok({"caption", family, "Mixed", "beach-2.jpg", "A"});
    ok({"caption", family, "Mixed", "beach-3.jpg", "a"});
    ok({"caption", family, "Mixed", "beach-1.jpg", "B"});
    ok({"sort-pictures", family, "Mixed", "--by", "caption"});
    // Letter case does not count, so A and a tie, as do b and B, and each pair keeps its former
    // order: 2 before 3, 4 before 1. A sort by plain bytes would give 2, 1, 3, 4.
    EXPECT_EQ(namesIn(family, "Mixed"), (std::vector<std::string>{"beach-2.jpg", "beach-3.jpg",
                                                                  "beach-4.jpg", "beach-1.jpg"}));
    // Without --by the file name decides.
    EXPECT_EQ(ok({"sort-pictures", family, "Mixed"}), "sorted the 4 pictures of Mixed by name\n");
    EXPECT_EQ(namesIn(family, "Mixed"), (std::vector<std::string>{"beach-1.jpg", "beach-2.jpg",
                                                                  "beach-3.jpg", "beach-4.jpg"}));
    // All four pictures lie in one folder, so the order by path is the order by name just made,
    // and nothing has to be moved.
    EXPECT_EQ(ok({"sort-pictures", family, "Mixed", "--by", "path"}),
              "the pictures of Mixed are in order already\n");
}

TEST_F(CliEdit, NamesAndTextsAreKeptComposed) {
    const std::string family = sampleAlbum();
    // The same word in two forms: a plain e followed by the combining accent, and the single
    // letter é. They look alike but differ as bytes, so comparing without composing them first
    // would give two categories.
    const std::string decomposed = "Cafe\xCC\x81", composedName = "Caf\xC3\xA9";
    // The blanks in front and the tab behind are cut off as well as the accent being composed.
    ok({"add-category", family, "  " + decomposed + "\t"});
    EXPECT_EQ(categories(family), (std::vector<std::string>{"Beach", "Mountains", composedName}));
    // Either form names it afterwards.
    Outcome twice = album({"add-category", family, composedName});
    // The composed form is recognised as the name stored above and refused as taken.
    EXPECT_EQ(twice.status, 1);
    ok({"add", family, decomposed, pictures() + "/beach/beach-1.jpg"});
    EXPECT_EQ(namesIn(family, composedName), (std::vector<std::string>{"beach-1.jpg"}));
    // Caption and keywords go through the same composing as names; the letter that was composed
    // already, in the first word, stays as it is.
    ok({"caption", family, "Beach", "beach-1.jpg", "Na\xC3\xAFve " + decomposed, "-k", decomposed});
    EXPECT_EQ(
        picturesOf(family, "Beach")[0],
        (std::vector<std::string>{"beach-1.jpg", "Na\xC3\xAFve " + composedName, composedName}));
    const std::string before = TempDir::readFile(family);
    // The second name is a no-break space, two bytes in UTF-8, and counts as blank just like
    // ordinary spaces.
    for (const std::string& name : {std::string("   "), std::string("\xC2\xA0")}) {
        Outcome blank = album({"add-category", family, name});
        EXPECT_EQ(blank.status, 2);
        expectOneSentence(blank, "a category name cannot be empty or blank");
    }
    // 40 accented letters are 80 bytes: the limit is told in both.
    std::string long_;
    // substr(3) skips the letters "Caf" and leaves the two bytes of é, so 40 rounds give 80 bytes,
    // one over the limit. Counted in characters, the name would seem to fit.
    for (int i = 0; i < 40; ++i) long_ += composedName.substr(3);
    Outcome tooLong = album({"add-category", family, long_});
    EXPECT_EQ(tooLong.status, 1);
    expectOneSentence(tooLong, "the category name \"" + long_ +
                                   "\" is too long: 40 characters in 80 bytes, and a name holds "
                                   "at most 79 bytes (as many plain letters, fewer accented ones)");
    // One comparison at the end covers the blank names and the long one together.
    EXPECT_EQ(TempDir::readFile(family), before);
}

// An option takes its own value and no more, wherever it stands.
TEST_F(CliEdit, OptionsNeverTakeThePositionalsAfterThem) {
    const std::string family = sampleAlbum();
    const std::string pdf = file("beach.pdf");
    // --category stands right before FILE: it takes Beach, and the album after it must remain the
    // positional.
    Outcome printed = album({"print", "--category", "Beach", family, "-o", pdf});
    EXPECT_EQ(printed.status, 0) << printed.err;
    EXPECT_TRUE(fs::exists(pdf));
    // Logs learn the pages in all: the contents and Beach's page.
    // (A sanitizer build may add its report after it.)
    ASSERT_FALSE(printed.errLines().empty());
    EXPECT_EQ(printed.errLines().front(), "Printing - family.alb (2 pages)");
    EXPECT_EQ(printed.out, "printed " + family + " to " + pdf + " (2 pages)\n");
    Outcome twice =
        album({"print", "--category", "Beach", "--category", "Mountains", family, "-o", pdf});
    // The option may be given more than once, with one category each time; FILE still follows the
    // last of them.
    EXPECT_EQ(twice.status, 0) << twice.err;
    // Options before and after the pictures alike.
    ok({"mv", family, "Beach", "--to", "Mountains", "beach-1.jpg", "beach-2.jpg"});
    ok({"cp", "--to", "Mountains", family, "Beach", "beach-3.jpg"});
    // The two moved pictures come first and the copy after them, so the pictures were told from
    // the category whether --to stood before, between or behind.
    EXPECT_EQ(namesIn(family, "Mountains"),
              (std::vector<std::string>{"beach-1.jpg", "beach-2.jpg", "beach-3.jpg"}));
    // --missing takes no value, so the three words after it are FILE, CATEGORY and a picture. The
    // file of beach-3 exists; the picture goes because it is named.
    ok({"rm", "--missing", family, "Mountains", "beach-3.jpg"});
    EXPECT_EQ(namesIn(family, "Mountains"),
              (std::vector<std::string>{"beach-1.jpg", "beach-2.jpg"}));

    // Here the category was forgotten, so the option takes the album's path as its value and no
    // FILE is left. The message says where the path went, since "FILE is required" alone would
    // puzzle someone who typed it.
    Outcome lost = album({"print", "--category", family, "-o", pdf});
    EXPECT_EQ(lost.status, 2);
    expectOneSentence(lost, "FILE is required: --category took " + family +
                                " as a category name (see album help print)");
}

// Pictures already there are told in one line, each of them with
// --verbose, and not at all with --quiet.
TEST_F(CliEdit, AddTellsOfPicturesLeftOutOnce) {
    const std::string family = sampleAlbum();
    const std::string beach = pictures() + "/beach";
    struct Case {
        std::vector<std::string> flags;
        std::string out;
        std::vector<std::string> err;
    };
    // All three cases add a folder whose pictures are in Beach already, so the album stays at 4
    // and can serve them in turn. --verbose puts one line per picture before the summary, and
    // --quiet drops the result line on the standard output too.
    const Case cases[] = {
        {{},
         "added 0 pictures to Beach; Beach holds 4 pictures\n",
         {"album: 4 pictures already in Beach, left out"}},
        {{"--verbose"},
         "added 0 pictures to Beach; Beach holds 4 pictures\n",
         {"album: already in Beach: " + beach + "/beach-1.jpg",
          "album: already in Beach: " + beach + "/beach-2.jpg",
          "album: already in Beach: " + beach + "/beach-3.jpg",
          "album: already in Beach: " + beach + "/beach-4.jpg",
          "album: 4 pictures already in Beach, left out"}},
        {{"--quiet"}, "", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"add", family, "Beach", beach};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        Outcome run = album(args);
        // Leaving out all four is still a success, whatever the flags.
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.errLines(), c.err);
    }
    // Errors still come through --quiet.
    Outcome missing = album({"add", "--quiet", family, "Beach", beach + "/nope.jpg"});
    // --quiet holds back notes, not failures: the status and the sentence are the same as without
    // it.
    EXPECT_EQ(missing.status, 1);
    expectOneSentence(missing, beach + "/nope.jpg does not exist");
}

// An album reached through a link another user planted in a shared sticky
// folder is neither read nor written through it, by any command; a link
// of our own there is followed as before.
TEST_F(CliEdit, AnAlbumLinkAnotherUserPlantedIsNotFollowed) {
    // Only root may hand a link over to another user, so anyone else skips the test.
    if (::geteuid() != 0) GTEST_SKIP() << "giving a link to another user takes root";
    const std::string family = sampleAlbum();
    const std::string other = file("other.alb");
    ok({"new", other});
    const std::string before = TempDir::readFile(family);
    const std::string shared = dir_.subdir("shared");
    // 01777 is a folder that all may write to, with the sticky bit set, as /tmp usually is. Both
    // properties matter, since the message speaks of a shared folder.
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const std::string planted = shared + "/family.alb", ours = shared + "/ours.alb";
    ASSERT_EQ(::symlink(family.c_str(), planted.c_str()), 0);
    // lchown changes the owner of the link itself; chown would follow it and give away the album
    // behind it, leaving the link with its old owner.
    ASSERT_EQ(::lchown(planted.c_str(), 65534, 65534), 0);
    // This link lies in the same folder and leads to the same album but keeps the test's own user
    // as owner, so ownership is the one difference between the two.
    ASSERT_EQ(::symlink(family.c_str(), ours.c_str()), 0);
    const std::string sentence =
        planted + " is a symbolic link another user made in a shared folder; it is not followed";
    // The planted link is tried as the album to edit, as target and as source of a merge, and for
    // plain reading.
    const std::vector<std::vector<std::string>> commands = {
        {"add-category", planted, "Lake"},
        {"merge", planted, other},
        {"merge", other, planted},
        {"ls", planted},
    };
    for (const auto& args : commands) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        const Outcome run = album(args);
        EXPECT_EQ(run.status, 1);
        expectOneSentence(run, sentence);
        EXPECT_EQ(TempDir::readFile(family), before);
    }
    // Our own link is followed: the category arrives in the album behind it, the third there, and
    // the link is still a link after the save.
    ok({"add-category", ours, "Lake"});
    EXPECT_TRUE(fs::is_symlink(ours));
    EXPECT_EQ(ls(family)["categories"].size(), 3u);
}

}  // namespace
