// The album command run as a user runs it: the built program, its output,
// its exit status and the files it leaves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/album_files.h"
#include "support/cli_test.h"
#include "support/temp_dir.h"
#include "support/test_pictures.h"

// Drives album files through whole command lines and checks each result by a later command, by
// exact text or by the bytes on disk. A test makes its albums, edits them through ok, which hands
// back the standard output, or through album, which hands back an Outcome with status, out and
// err, and reads the state back through ls as JSON. Status 1 goes with a command that was refused
// or found nothing, 2 with a command line that makes no sense. Steps inside a test build on each
// other, so later counts and orders depend on the edits before them. ReadOnlyCliTest shares one
// list of edits between three ways of making an album read-only.
extern char** environ;

namespace fs = std::filesystem;
using nlohmann::json;

using namespace cli_test;

namespace {

// One album goes from creation to the printed page, and each step starts from the state the last
// one left. Beach holds 4, then 5, then 6 pictures and the album ends with 10, so a step added or
// dropped here shifts the numbers further down.
TEST_F(CliTest, WholeSession) {
    const std::string family = file("family.alb");
    const std::string pics = pictures();
    EXPECT_EQ(ok({"new", family}), "created " + family + ", an empty album\n");
    ok({"add-category", family, "Beach"});
    ok({"add-category", family, "Mountains"});

    // A taken name in other letter case is refused, and the file stays.
    const std::string before = TempDir::readFile(family);
    Outcome taken = album({"add-category", family, "BEACH"});
    EXPECT_EQ(taken.status, 1);
    // The message gives the name as it is stored, Beach, and not as it was typed.
    expectOneSentence(taken, family +
                                 " already has a category named \"Beach\" (category names "
                                 "ignore letter case)");
    EXPECT_EQ(TempDir::readFile(family), before);

    EXPECT_EQ(ok({"add", family, "Beach", pics + "/beach"}),
              "added 4 pictures to Beach; Beach holds 4 pictures\n");
    // A second copy is left out, told in one line; the rest of the command
    // goes on.
    Outcome again = album(
        {"add", family, "Beach", pics + "/beach/beach-1.jpg", pics + "/mountains/mountains-1.jpg"});
    // A duplicate is no failure: the status stays 0 and the note goes to the error output. Of the
    // two files named, only mountains-1 is new, so Beach goes from 4 to 5.
    EXPECT_EQ(again.status, 0);
    expectOneSentence(again, "1 picture already in Beach, left out");
    EXPECT_EQ(again.out, "added 1 picture to Beach; Beach holds 5 pictures\n");

    ok({"caption", family, "Beach", "beach-2.jpg", "Waves at noon", "--keywords", "sea, swimming"});
    // The whole text is compared, so a change in the dot leaders fails here just as a wrong count
    // does.
    EXPECT_EQ(ok({"ls", family}),
              "Beach .................................................... 5\n"
              "Mountains ................................................ 0\n"
              "2 categories, 5 pictures\n");
    const std::string listing = ok({"ls", family, "Beach"});
    // The line is looked for inside the listing because four other pictures stand there too.
    // Caption and keywords are set off by two blanks, and the keywords stand in brackets.
    EXPECT_NE(listing.find(pics + "/beach/beach-2.jpg  Waves at noon  [sea, swimming]\n"),
              std::string::npos)
        << listing;

    // Find all lists the matches without keeping them; --keep saves them.
    EXPECT_EQ(ok({"find", family, "SEA"}), "Beach: " + pics +
                                               "/beach/beach-2.jpg  Waves at noon\n"
                                               "1 picture matches \"SEA\"\n");
    // SEA matched the keyword "sea" of beach-2, which its caption does not contain, so find looks
    // at keywords and ignores letter case. Still two categories: the plain search added no Found.
    EXPECT_EQ(ls(family)["categories"].size(), 2u);
    Outcome none = album({"find", family, "volcano"});
    // A search without a match ends with status 1, so a script can tell it from a hit without
    // reading the text.
    EXPECT_EQ(none.status, 1);
    expectOneSentence(none, "no picture of " + family + " matches \"volcano\"");
    // The text matches the file names beach-1 to beach-4. The fifth picture in Beach,
    // mountains-1.jpg, does not match, hence 4 pictures in Found, which is put after Beach and
    // Mountains.
    ok({"find", "--keep", family, "beach-"});
    json kept = ls(family);
    ASSERT_EQ(kept["categories"].size(), 3u);
    EXPECT_EQ(kept["categories"][2]["name"], "Found");
    EXPECT_EQ(kept["categories"][2]["pictures"], 4);
    // Found has to go before the merge below, or the album would end up with four categories
    // instead of three.
    ok({"rm-category", family, "Found"});

    // The search starts after the picture named by --from, written as category, slash and file
    // name, and so comes to beach-2.
    EXPECT_EQ(ok({"next", family, "waves", "--from", "Beach/beach-1.jpg"}),
              "Beach: " + pics + "/beach/beach-2.jpg  Waves at noon\n");

    // A second album: its "beach" is the same category; its copy of
    // beach-1 is not merged twice.
    const std::string trip = file("trip.alb");
    ok({"new", trip});
    ok({"add-category", trip, "Lake"});
    ok({"add-category", trip, "beach"});
    ok({"add", trip, "Lake", pics + "/lake"});
    ok({"add", trip, "beach", pics + "/beach/beach-1.jpg", pics + "/garden/garden-1.jpg"});
    // trip brings 4 lake pictures, beach-1 and garden-1. beach-1 is in Beach already, so the sum
    // is 5 + 4 + 1 = 10.
    EXPECT_EQ(ok({"merge", family, trip}),
              "merged 1 album into " + family + "; it holds 3 categories and 10 pictures\n");
    json merged = ls(family);
    EXPECT_EQ(merged["pictures"], 10);
    // The target's spelling wins over "beach" from trip, and its categories keep their places.
    // Beach gains garden-1 and holds 6; Lake is new and goes to the end, after the empty
    // Mountains.
    EXPECT_EQ(merged["categories"][0]["name"], "Beach");
    EXPECT_EQ(merged["categories"][0]["pictures"], 6);
    EXPECT_EQ(merged["categories"][2]["name"], "Lake");

    // The pictures move; the album follows them.
    fs::copy(pics, dir_.file("moved"), fs::copy_options::recursive);
    // The copy is made before the old folder goes, so the files exist at the new place when
    // relocate and check look for them. With the old folder gone, all 10 stored paths lead
    // nowhere.
    fs::remove_all(pics);
    Outcome missing = album({"check", family});
    EXPECT_EQ(missing.status, 1);
    // The summary is the last line on the error output; the missing files themselves are listed on
    // the standard output, as the single one below shows.
    EXPECT_EQ(missing.errLines().back(),
              "album: 10 of 10 picture files of " + family + " are missing");
    // relocate exchanges the leading folder of the stored paths and leaves the part below it, such
    // as /lake/lake-3.jpg, as it was.
    EXPECT_EQ(ok({"relocate", family, pics, dir_.file("moved")}),
              "relocated 10 pictures of " + family + " from " + pics + " to " + dir_.file("moved") +
                  "\n");
    Outcome present = album({"check", family});
    EXPECT_EQ(present.status, 0) << present.out;
    // An album with all its files in place is answered with silence and status 0.
    EXPECT_EQ(present.out, "");
    fs::remove(dir_.file("moved") + "/lake/lake-3.jpg");
    Outcome one = album({"check", family});
    EXPECT_EQ(one.status, 1);
    EXPECT_EQ(one.out, "Lake: " + dir_.file("moved") + "/lake/lake-3.jpg\n");

    const std::string pdf = file("family.pdf");
    Outcome printed = album({"print", family, "-o", pdf, "--paper", "letter"});
    // A failed print has to end the test here, since the lines below read the PDF.
    ASSERT_EQ(printed.status, 0) << printed.err;
    // Contents, Beach, Lake: Mountains has no picture and so no page.
    EXPECT_EQ(printed.out, "printed " + family + " to " + pdf + " (3 pages)\n");
    EXPECT_EQ(TempDir::readFile(pdf).substr(0, 5), "%PDF-");
    // The three entries are family.alb, trip.alb and family.pdf. A temporary file left behind by
    // any of the commands would make a fourth.
    EXPECT_TRUE(snapshot(work_).size() == 3) << "the PDF is written in place, nothing beside it";
    // pdftotext is optional: on a machine without it the words on the pages go unchecked and the
    // header alone speaks for the PDF.
    if (haveProgram("pdftotext")) {
        std::string text;
        // The path stands between single quotes in the command, so it must not contain one itself.
        // The final dash sends the text to the standard output, where it is read.
        ASSERT_TRUE(runCommand("pdftotext '" + pdf + "' -", text));
        EXPECT_NE(text.find("Album family.alb"), std::string::npos) << text;
        EXPECT_NE(text.find("Beach Images"), std::string::npos);
        EXPECT_NE(text.find("Lake Images"), std::string::npos);
        EXPECT_NE(text.find("Waves at noon"), std::string::npos);
    }
}

// The refusals are held in one table and run against the same files. That works because no refused
// command may change anything: a row that did would alter the ground for the rows after it.
TEST_F(CliTest, BadInputGivesOneSentenceAndChangesNoFile) {
    const std::string family = sampleAlbum();
    const std::string notes = dir_.writeFile(
        "work/notes.txt", "Shopping: bread, milk, film for the camera, batteries, a new album.\n");
    const std::string damaged = file("damaged.alb");
    fs::copy_file(family, damaged);
    // Cut inside the dictionary's texts: a cut of the fingerprints after
    // them would cost those alone.
    const std::string bytes = TempDir::readFile(damaged);
    // The last FPRT is taken, since the same four letters could also stand earlier, for example in
    // a path. If the mark were at 1000, the file would be cut to 988 bytes and lose the
    // fingerprints together with the end of the texts. Without a mark, the 12 bytes come off the
    // end of the file.
    const std::size_t prints = bytes.rfind("FPRT");
    fs::resize_file(damaged, (prints != std::string::npos ? prints : bytes.size()) - 12);
    const std::string missing = file("missing.alb");
    const std::string picture = pictures() + "/garden/garden-1.jpg";

    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    // Status 1 is for files, names and contents that do not fit, 2 for a command line that is
    // wrong in itself. In the row with nowhere.jpg a good picture comes first and must not be
    // added either. The damaged album is tried both as target and as source of a merge. The 80
    // letters x are one byte over the limit of 79.
    const std::vector<Case> cases = {
        {{"info", missing}, 1, missing + " does not exist"},
        {{"add", missing, "Beach", picture}, 1, missing + " does not exist"},
        {{"ls", notes}, 1, notes + " is not an album file"},
        {{"add-category", notes, "Beach"}, 1, notes + " is not an album file"},
        {{"ls", damaged}, 1, damaged + " is damaged"},
        {{"add", damaged, "Beach", picture}, 1, damaged + " is damaged"},
        {{"merge", damaged, family}, 1, damaged + " is damaged"},
        {{"merge", family, damaged}, 1, damaged + " is damaged"},
        {{"relocate", damaged, "/a", "/b"}, 1, damaged + " is damaged"},
        {{"ls", family, "--frobnicate"},
         2,
         "The following argument was not expected: --frobnicate (see album help ls)"},
        {{"print", family}, 2, "--output is required (see album help print)"},
        {{"frobnicate", family}, 2, "frobnicate is not an album command (see album --help)"},
        {{"add", family, "Lake", picture}, 1, family + " has no category named \"Lake\""},
        {{"add", family, "Beach", picture, file("nowhere.jpg")},
         1,
         file("nowhere.jpg") + " does not exist"},
        {{"add", family, "Beach", "/dev/null"}, 1, "/dev/null is not a regular file"},
        {{"rm", family, "Beach", "garden-9.jpg"},
         1,
         "the category Beach of " + family + " holds no picture \"garden-9.jpg\""},
        {{"merge", family, family}, 1, family + " is the target album itself"},
        {{"print", family, "-o", family}, 1, family + " is the album file itself"},
        {{"add-category", family, std::string(80, 'x')},
         1,
         "the category name \"" + std::string(80, 'x') +
             "\" is too long: 80 characters in 80 bytes, and a name holds at most 79 bytes (as "
             "many plain letters, fewer accented ones)"},
        {{"find", family, ""}, 2, "the search text is empty"},
        {{"caption", family, "Beach", "beach-1.jpg", "two\nlines"},
         1,
         "the caption holds a control character"},
    };
    for (const Case& c : cases) {
        // The trace takes the first two words, and at() throws when there are fewer, so a new row
        // needs at least a command and one argument.
        SCOPED_TRACE(c.args.at(0) + " " + c.args.at(1));
        // The snapshot covers the whole test folder and not just the album named, so a changed
        // merge source or a stray new file is noticed as well.
        const auto before = snapshot(dir_.path());
        Outcome run = album(c.args);
        EXPECT_EQ(run.status, c.status);
        expectOneSentence(run, c.message);
        // A refused command leaves the standard output empty, so a script that reads it never
        // takes an error for a result.
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(snapshot(dir_.path()) == before) << "a file changed";
    }
}

// Every edit of a read-only album is refused before anything is written;
// reading goes on.
class ReadOnlyCliTest : public CliTest {
protected:
    // The albums are made while they can still be written; each test then makes family_ read-only
    // in its own way before it calls expectRefused. The base SetUp runs first because sampleAlbum
    // and pictures belong to that fixture.
    void SetUp() override {
        CliTest::SetUp();
        family_ = sampleAlbum();
        const std::string other = sampleAlbum("other.alb");
        // The categories and pictures named here exist, and Lake, the one to be added, does not,
        // so a refusal cannot come from a wrong argument. sort is refused too, although Beach and
        // Mountains are in order and it would have nothing to do. A new editing command needs a
        // row here to be covered by all three tests.
        edits_ = {
            {"add-category", family_, "Lake"},
            {"rm-category", family_, "Beach"},
            {"add", family_, "Mountains", pictures() + "/mountains"},
            {"rm", family_, "Beach", "beach-1.jpg"},
            {"caption", family_, "Beach", "beach-1.jpg", "Sunrise"},
            {"sort", family_},
            {"move", family_, "Mountains", "--before", "Beach"},
            {"find", "--keep", family_, "beach"},
            {"merge", family_, other},
            {"relocate", family_, pictures(), "/elsewhere"},
        };
    }

    // Takes the full sentence that every edit must answer with. The edits share one album and may
    // stand in any order, since none of them is carried out.
    void expectRefused(const std::string& reason) {
        for (const auto& args : edits_) {
            SCOPED_TRACE(args.at(0));
            const auto before = snapshot(dir_.path());
            Outcome run = album(args);
            EXPECT_EQ(run.status, 1);
            expectOneSentence(run, reason);
            EXPECT_TRUE(snapshot(dir_.path()) == before) << "a file changed";
        }
        // Reading has to work in the same state that refuses the edits, and the count is still the
        // 4 pictures of the sample album.
        EXPECT_EQ(ls(family_)["pictures"], 4);
    }

    std::string family_;
    std::vector<std::vector<std::string>> edits_;
};

TEST_F(ReadOnlyCliTest, OnTheAlternatePictureDrive) {
    // A one-letter drive matches every path that starts with it.
    useAlternateDrive("/");
    // info only reads, so it succeeds on an album that cannot be written, and it gives the reason
    // in brackets.
    Outcome info = album({"info", family_});
    EXPECT_EQ(info.status, 0);
    EXPECT_NE(info.out.find("Access:      read-only (alternate picture drive)\n"),
              std::string::npos)
        << info.out;
    expectRefused(family_ + " lies on the alternate picture drive and is read-only");
}

TEST_F(ReadOnlyCliTest, HeldByAnotherProgram) {
    const int fd = ::open(family_.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // A flock lock belongs to the open file, so this one lasts until the descriptor is closed and
    // stands against the separate program started below. Being shared, it shuts out an exclusive
    // lock but not another shared one.
    ASSERT_EQ(::flock(fd, LOCK_SH), 0);
    // The JSON form gives a short reason, while a refused edit gives a whole sentence with advice.
    const json info = json::parse(ok({"info", "--json", family_}));
    EXPECT_EQ(info["writable"], false);
    EXPECT_EQ(info["readOnlyReason"], "in use by another program");
    // Without waiting for the holder, which keeps the file to the end.
    for (auto& args : edits_) {
        // Both words go at the end of each edit, after its positionals. Without them each of the
        // ten commands could wait for a lock that is not released until the last line of this
        // test.
        args.push_back("--wait");
        args.push_back("0");
    }
    expectRefused(family_ +
                  " is in use by another program and is read-only for now; try again when it is "
                  "done (--wait SECONDS sets how long)");
    ::close(fd);
}

TEST_F(ReadOnlyCliTest, ReadOnlyFile) {
    // The mode is changed before access is asked, so the answer tells whether 0444 really stops
    // the user who runs the tests.
    ASSERT_EQ(::chmod(family_.c_str(), 0444), 0);
    if (::access(family_.c_str(), W_OK) == 0) {
        // Root writes whatever the mode says; the alternate drive and a
        // held file make an album read-only for root too.
        GTEST_SKIP() << "file modes do not keep this user from writing";
    }
    const json info = json::parse(ok({"info", "--json", family_}));
    EXPECT_EQ(info["readOnlyReason"], "read-only file");
    expectRefused(family_ + " is read-only");
}

// A save that put a new file in place of the path it was given would turn the link into a plain
// file and leave the real album at two categories. Both paths must show three: Beach, Mountains
// and Lake.
TEST_F(CliTest, EditsThroughALinkChangeTheAlbumAndKeepTheLink) {
    const std::string family = sampleAlbum();
    const std::string link = file("link.alb");
    fs::create_symlink(family, link);
    ok({"add-category", link, "Lake"});
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ls(family)["categories"].size(), 3u);
    EXPECT_EQ(ls(link)["categories"].size(), 3u);
}

TEST_F(CliTest, HelpAndUsage) {
    Outcome help = album({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* command :
         {"new", "info", "ls", "add-category", "rm-category", "add", "rm", "caption", "sort",
          "move", "find", "next", "merge", "relocate", "check", "print", "help"}) {
        // The line break and two blanks tie the match to the start of a line in the command list.
        // The blank after the name keeps "add" from being satisfied by "add-category", and "rm" by
        // "rm-category".
        EXPECT_NE(help.out.find(std::string("\n  ") + command + " "), std::string::npos) << command;
    }
    // "help" alone is the same as --help, not the help of "help".
    EXPECT_EQ(album({"help"}).out, help.out);
    Outcome add = album({"help", "add"});
    EXPECT_EQ(add.status, 0);
    EXPECT_NE(add.out.find("Usage: album add [OPTIONS] FILE CATEGORY PATH..."), std::string::npos)
        << add.out;
    EXPECT_NE(add.out.find("--recursive"), std::string::npos);
    // --help after a command wins over the required arguments: print without FILE and --output
    // would otherwise end with status 2.
    EXPECT_EQ(album({"print", "--help"}).status, 0);

    Outcome unknown = album({"help", "frobnicate"});
    EXPECT_EQ(unknown.status, 2);
    expectOneSentence(unknown, "frobnicate is not an album command");
    // No argument at all counts as a wrong command line, unlike "help" alone.
    EXPECT_EQ(album({}).status, 2);
}

// album loads none of the imaging libraries when it starts (the loader's
// own list of what it maps); album-draw, which runs print and serve, does.
// What album does not run itself it hands to album-draw, answers alike.
TEST_F(CliTest, StartsWithoutTheImagingLibrariesAndHandsDrawingOn) {
    // With LD_TRACE_LOADED_OBJECTS set, the dynamic loader prints the libraries it maps and ends
    // before the program's own code runs. The status is therefore the loader's, and no album is
    // needed.
    auto loaded = [&](const char* program) {
        std::map<std::string, std::string> env = {{"LD_TRACE_LOADED_OBJECTS", "1"}};
        Child child(binDir() + "/" + program, {}, env);
        // EXPECT is used in here because a fatal ASSERT returns without a value, which a lambda
        // that returns a string does not allow.
        EXPECT_TRUE(child.started());
        const Outcome listed = child.finish();
        EXPECT_EQ(listed.status, 0) << listed.err;
        return listed.out;
    };
    const std::string light = loaded("album");
    const std::string full = loaded("album-draw");
    // The check on album-draw also guards the one on album: a misspelt library name or an empty
    // listing would satisfy "not found" for both, but fails on the second line.
    for (const char* library : {"libvips.so", "libcairo.so", "libpango-1.0.so", "libgobject-2.0"}) {
        EXPECT_EQ(light.find(library), std::string::npos) << library;
        EXPECT_NE(full.find(library), std::string::npos) << library;
    }
    // Each command line is given once to album-draw directly and once to album, and status, output
    // and errors must be the same. The unknown command is among them so that the refusal is
    // compared as well as the successes.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--version"}, {"help", "print"}, {"serve", "--help"}, {"frobnicate"}}) {
        Child child(binDir() + "/album-draw", args, {});
        ASSERT_TRUE(child.started());
        const Outcome direct = child.finish();
        const Outcome handed = album(args);
        EXPECT_EQ(handed.status, direct.status) << args[0];
        EXPECT_EQ(handed.out, direct.out) << args[0];
        EXPECT_EQ(handed.err, direct.err) << args[0];
    }
}

TEST_F(CliTest, JsonFields) {
    const std::string family = sampleAlbum();
    // beach-3 is the one picture with texts; the listing and the search below both look for it.
    ok({"caption", family, "Beach", "beach-3.jpg", "Low tide", "-k", "sand"});

    json info = json::parse(ok({"info", "--json", family}));
    EXPECT_EQ(info["file"], family);
    // The blanks at the end are part of the signature and are passed on untrimmed.
    EXPECT_EQ(info["signature"], "Zembrik Album v1.02   ");
    EXPECT_EQ(info["formatLevel"], 14);
    EXPECT_EQ(info["writable"], true);
    EXPECT_TRUE(info["readOnlyReason"].is_null());
    EXPECT_EQ(info["categories"], 2);
    EXPECT_EQ(info["pictures"], 4);

    // The category is asked for in small letters and comes back in its stored spelling. Its
    // pictures keep their order, so index 2 is beach-3.
    json beach = json::parse(ok({"ls", "--json", family, "beach"}));
    EXPECT_EQ(beach["category"], "Beach");
    ASSERT_EQ(beach["pictures"].size(), 4u);
    EXPECT_EQ(beach["pictures"][2]["name"], "beach-3.jpg");
    EXPECT_EQ(beach["pictures"][2]["path"], pictures() + "/beach/beach-3.jpg");
    EXPECT_EQ(beach["pictures"][2]["caption"], "Low tide");
    EXPECT_EQ(beach["pictures"][2]["keywords"], "sand");

    json found = json::parse(ok({"find", "--json", family, "SAND"}));
    EXPECT_EQ(found["count"], 1);
    // kept tells whether the search was saved as a category; without --keep it is false.
    EXPECT_EQ(found["kept"], false);
    EXPECT_EQ(found["matches"][0]["category"], "Beach");
    EXPECT_EQ(found["matches"][0]["name"], "beach-3.jpg");
    // A search without a match still prints a whole JSON document, with count 0, next to status 1.
    // A reader has to parse the output in spite of the status.
    Outcome nothing = album({"find", "--json", family, "volcano"});
    EXPECT_EQ(nothing.status, 1);
    EXPECT_EQ(json::parse(nothing.out)["count"], 0);

    fs::remove(pictures() + "/beach/beach-4.jpg");
    Outcome check = album({"check", "--json", family});
    EXPECT_EQ(check.status, 1);
    json checked = json::parse(check.out);
    // The count covers all pictures looked at, the missing one included.
    EXPECT_EQ(checked["pictures"], 4);
    ASSERT_EQ(checked["missing"].size(), 1u);
    EXPECT_EQ(checked["missing"][0]["category"], "Beach");
    EXPECT_EQ(checked["missing"][0]["path"], pictures() + "/beach/beach-4.jpg");
}

TEST_F(CliTest, CategoriesArePlacedMovedSortedAndRemoved) {
    const std::string family = sampleAlbum();
    // The category after --before is found without regard to letter case: "mountains" means
    // Mountains.
    ok({"add-category", family, "City", "--before", "mountains"});
    ok({"add-category", family, "Attic", "--before", "Beach"});
    auto names = [&] {
        std::vector<std::string> out;
        // The document is kept in a variable because the loop takes a reference into it; looping
        // over ls(family)["categories"] directly could leave that reference pointing into a
        // destroyed temporary.
        const json listing = ls(family);
        for (const json& c : listing["categories"]) out.push_back(c["name"]);
        return out;
    };
    EXPECT_EQ(names(), (std::vector<std::string>{"Attic", "Beach", "City", "Mountains"}));
    // Moving takes the category out and puts it in just before the one named: Attic, Beach, City,
    // Mountains becomes Beach, City, Attic, Mountains.
    ok({"move", family, "Attic", "--before", "Mountains"});
    EXPECT_EQ(names(), (std::vector<std::string>{"Beach", "City", "Attic", "Mountains"}));
    ok({"move", family, "Mountains", "--before", "Beach"});
    EXPECT_EQ(names(), (std::vector<std::string>{"Mountains", "Beach", "City", "Attic"}));
    // The pictures go with their category.
    EXPECT_EQ(ls(family)["categories"][1]["pictures"], 4);

    // Already in place: nothing is written.
    const std::string before = TempDir::readFile(family);
    EXPECT_EQ(ok({"move", family, "Beach", "--before", "City"}),
              "Beach stands before City already\n");
    EXPECT_EQ(TempDir::readFile(family), before);

    ok({"sort", family});
    EXPECT_EQ(names(), (std::vector<std::string>{"Attic", "Beach", "City", "Mountains"}));
    // A second sort finds nothing to do and says so, which is no error.
    EXPECT_EQ(ok({"sort", family}), "the categories of " + family + " are in order already\n");

    ok({"rm", family, "Beach", "beach-2.jpg"});
    // beach-2 is gone, so the sentence about the removed category below speaks of 3 pictures and
    // not 4. The lower-case "beach" there finds it, and the answer uses the stored name.
    EXPECT_EQ(ls(family)["categories"][1]["pictures"], 3);
    EXPECT_EQ(ok({"rm-category", family, "beach"}),
              "removed the category Beach and its 3 pictures from " + family + "\n");
    EXPECT_EQ(names(), (std::vector<std::string>{"Attic", "City", "Mountains"}));
    // Attic, City and Mountains were empty from the start, so nothing is left once Beach and its
    // pictures are gone.
    EXPECT_EQ(ls(family)["pictures"], 0);
}

// What a shell's completion asks for: the names alone, one a line, as `ls`
// lists them; a file that is no album answers as `ls` does.
TEST_F(CliTest, LsNamesListsTheCategoryNamesAlone) {
    const std::string family = sampleAlbum();
    // A name with a blank shows that the line break alone separates the names.
    ok({"add-category", family, "Old Town"});
    ok({"add-category", family, "\xC3\x89t\xC3\xA9", "--before", "Beach"});
    ok({"find", "--keep", family, "beach-"});
    std::string listed;
    const json listing = ls(family);
    for (const json& c : listing["categories"]) listed += c["name"].get<std::string>() + "\n";
    // The fixed text checks the order first; only then does the list stand as the measure for
    // --names. The accented name went in before Beach, and the search put Found at the end.
    EXPECT_EQ(listed, "\xC3\x89t\xC3\xA9\nBeach\nMountains\nOld Town\nFound\n");
    EXPECT_EQ(ok({"ls", "--names", family}), listed);
    EXPECT_EQ(ok({"ls", family, "--names", "--wait", "0"}), listed);

    const std::string empty = file("empty.alb");
    ok({"new", empty});
    // An album without categories gives no output at all, not an empty line.
    EXPECT_EQ(ok({"ls", "--names", empty}), "");

    const std::string notAlbum = file("notes.alb");
    std::ofstream(notAlbum) << "shopping list\n";
    for (const std::string& bad : {notAlbum, file("missing.alb")}) {
        const Outcome names = album({"ls", "--names", bad});
        // The plain ls of the same file supplies the expected error text, so the two forms cannot
        // drift apart.
        const Outcome plain = album({"ls", bad});
        EXPECT_EQ(names.status, 1) << bad;
        EXPECT_EQ(names.out, "");
        EXPECT_EQ(names.err, plain.err);
    }
    // A category, --json and --long each ask for something else than bare names, so together with
    // --names they are a wrong command line and not silently ignored.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"ls", "--names", family, "Beach"},
          {"ls", "--names", "--json", family},
          {"ls", "--names", "--long", family}}) {
        const Outcome run = album(args);
        EXPECT_EQ(run.status, 2) << args.back();
        EXPECT_EQ(run.out, "");
    }
}

// What info tells of the fingerprints: an album saved with them, one
// saved by a build that knew none (its four sections alone), one whose
// section is damaged; check --fingerprint fills them in, and a picture
// relocated by hand keeps its own.
TEST_F(CliTest, InfoCountsThePicturesWithoutAFingerprint) {
    const std::string family = sampleAlbum();
    EXPECT_NE(ok({"info", family}).find("Fingerprint: every picture has one\n"), std::string::npos);

    const std::string bytes = TempDir::readFile(family);
    const std::size_t section = bytes.rfind("FPRT");
    // Without this stop, substr would copy the whole file when the mark is absent, and "older"
    // would still have its fingerprints.
    ASSERT_NE(section, std::string::npos);
    const std::string older = dir_.writeFile("work/older.alb", bytes.substr(0, section));
    EXPECT_NE(ok({"info", older}).find("Fingerprint: 4 pictures without a fingerprint\n"),
              std::string::npos);
    EXPECT_EQ(json::parse(ok({"info", "--json", older}))["withoutFingerprint"], 4);

    // One byte at the very end is exchanged, so the length stays the same and the damage lies
    // within the fingerprint section.
    const std::string damaged =
        dir_.writeFile("work/damaged.alb", bytes.substr(0, bytes.size() - 1) + "!");
    const std::string told = ok({"info", damaged});
    // The rest of the album is still read: the pictures are counted as before, and just the
    // fingerprints are given up.
    EXPECT_NE(told.find("Pictures:    4\n"), std::string::npos) << told;
    EXPECT_NE(told.find("4 pictures without a fingerprint (the album's fingerprints were damaged "
                        "and left out)"),
              std::string::npos)
        << told;

    // This run writes to the older album: its 4 pictures get their fingerprints, and the info
    // after it finds none lacking.
    EXPECT_NE(album({"check", older, "--fingerprint"}).err.find("took the fingerprints of 4"),
              std::string::npos);
    EXPECT_NE(ok({"info", older}).find("every picture has one"), std::string::npos);

    // The file is renamed first and the album told afterwards with the old and the new path, which
    // --picture takes for a single picture instead of a folder.
    const std::string moved = pictures() + "/beach/moved.jpg";
    fs::rename(pictures() + "/beach/beach-1.jpg", moved);
    ok({"relocate", older, "--picture", pictures() + "/beach/beach-1.jpg", moved});
    EXPECT_NE(ok({"info", older}).find("every picture has one"), std::string::npos);
}

TEST_F(CliTest, FoldersAddTheirPictureFilesByName) {
    const std::string family = sampleAlbum();
    // Contents do not matter, but differ (a file with the content of one
    // in the category is left out): no picture is decoded while adding.
    const std::string folder = dir_.subdir("mixed");
    // Four of these names are taken: endings count in capitals too, as b.JPG and c.TIFF show.
    // notes.txt and e.jpeg.bak do not end as a picture does, and .hidden.jpg starts with a dot.
    for (const char* name :
         {"b.JPG", "a.png", "c.TIFF", "d.heic", "notes.txt", "e.jpeg.bak", ".hidden.jpg"})
        dir_.writeFile(std::string("mixed/") + name, std::string("not a picture: ") + name);
    dir_.subdir("mixed/inner");
    dir_.subdir("mixed/.thumbnails");
    // f.webp can be reached only with --recursive, and being empty it is reported differently from
    // the other files. The picture in .thumbnails must stay out even then.
    dir_.writeFile("mixed/inner/f.webp", "");
    dir_.writeFile("mixed/.thumbnails/g.jpg", "");

    Outcome first = album({"add", family, "Mountains", folder});
    EXPECT_EQ(first.out, "added 4 pictures to Mountains; Mountains holds 4 pictures\n");
    expectOneSentence(
        first, "4 files are no whole pictures (4 not a picture); they print as placeholders");
    std::vector<std::string> names;
    const json listing = json::parse(ok({"ls", "--json", family, "Mountains"}));
    for (const json& p : listing["pictures"]) names.push_back(p["name"]);
    // The files were written with b before a; a folder's pictures come in by name.
    EXPECT_EQ(names, (std::vector<std::string>{"a.png", "b.JPG", "c.TIFF", "d.heic"}));

    Outcome deeper = album({"add", "--recursive", family, "Mountains", folder});
    EXPECT_EQ(deeper.status, 0);
    // f.webp is the one addition: 4 + 1 = 5. The pictures from the first run count as duplicates
    // and do not change the status.
    EXPECT_EQ(deeper.out, "added 1 picture to Mountains; Mountains holds 5 pictures\n");
    EXPECT_EQ(deeper.errLines(),
              (std::vector<std::string>{
                  "album: 1 file is no whole picture (1 empty); it prints as a placeholder",
                  "album: 4 pictures already in Mountains, left out"}));

    // A named file is added whatever its name.
    ok({"add", family, "Mountains", folder + "/notes.txt"});
    // notes.txt was passed over as part of the folder but is taken when named itself, so 5 becomes
    // 6.
    EXPECT_EQ(ls(family)["categories"][1]["pictures"], 6);

    Outcome empty = album({"add", family, "Mountains", dir_.subdir("empty")});
    // Nothing found to add is a failure, whereas a folder of nothing but duplicates is not.
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.errLines().back(), "album: there are no picture files to add");
}

// --recursive follows links to folders, each folder once: a link back up
// ends, and a folder keeps its own path where a link also leads to it.
TEST_F(CliTest, RecursiveAddFollowsFolderLinksEachFolderOnce) {
    const std::string family = sampleAlbum();
    const std::string tree = dir_.subdir("tree"), other = dir_.subdir("other");
    dir_.subdir("tree/sub");
    // One picture three times, a byte after its end telling the copies apart.
    const std::string picture = TempDir::readFile(pictures() + "/lake/lake-1.jpg");
    for (const std::string& to : {tree + "/a.jpg", tree + "/sub/b.jpg", other + "/c.jpg"})
        std::ofstream(to, std::ios::binary) << picture << to;
    // Relative link targets are read from the folder that holds the link: ".." in tree/sub leads
    // to tree, and "sub" in tree leads to tree/sub. With other/back this makes two loops and one
    // second way to the same folder.
    fs::create_directory_symlink("..", tree + "/sub/up");
    fs::create_directory_symlink("sub", tree + "/again");
    fs::create_directory_symlink(other, tree + "/out");
    fs::create_directory_symlink(tree, other + "/back");

    Outcome run = album({"add", "--recursive", "--verbose", family, "Mountains", tree});
    ASSERT_EQ(run.status, 0) << run.err;
    // Four links, but three pictures: "out" is the only way to the other folder and is followed,
    // while again, sub/up and out/back lead to folders that are walked under another path.
    EXPECT_EQ(run.out, "added 3 pictures to Mountains; Mountains holds 3 pictures\n");
    EXPECT_EQ(run.errLines(),
              (std::vector<std::string>{
                  "album: walked already, through a link: " + tree + "/again",
                  "album: walked already, through a link: " + tree + "/sub/up",
                  "album: walked already, through a link: " + tree + "/out/back",
                  "album: 3 folder links lead to a folder walked already (a loop or a second way "
                  "there); each folder was walked once"}));
    // The paths show which way won. b.jpg is listed under tree/sub although the link "again" also
    // leads there, and c.jpg under tree/out because no direct way exists below tree.
    std::vector<std::string> paths;
    const json listing = json::parse(ok({"ls", "--json", family, "Mountains"}));
    for (const json& p : listing["pictures"]) paths.push_back(p["path"]);
    EXPECT_EQ(paths, (std::vector<std::string>{tree + "/a.jpg", tree + "/out/c.jpg",
                                               tree + "/sub/b.jpg"}));
    // Without --recursive no folder below is looked into, linked or not.
    EXPECT_EQ(ok({"add", family, "Beach", tree + "/out"}),
              "added 1 picture to Beach; Beach holds 5 pictures\n");
}

TEST_F(CliTest, NextStepsThroughTheMatchesAndWraps) {
    const std::string family = sampleAlbum();
    ok({"add", family, "Mountains", pictures() + "/mountains/mountains-1.jpg"});
    ok({"caption", family, "Beach", "beach-2.jpg", "Blue sea"});
    ok({"caption", family, "Mountains", "mountains-1.jpg", "Blue sky"});
    const std::string beach2 = "Beach: " + pictures() + "/beach/beach-2.jpg  Blue sea\n";
    const std::string mountains1 =
        "Mountains: " + pictures() + "/mountains/mountains-1.jpg  Blue sky\n";
    // A category alone after --from starts at its beginning, so the first match is beach-2 in
    // second place.
    EXPECT_EQ(ok({"next", family, "blue", "--from", "Beach"}), beach2);
    // Starting on a match goes on to the next one, across the border of the category; from the
    // last match the search wraps round to the first.
    EXPECT_EQ(ok({"next", family, "blue", "--from", "Beach/beach-2.jpg"}), mountains1);
    EXPECT_EQ(ok({"next", family, "blue", "--from", "Mountains/mountains-1.jpg"}), beach2);
    Outcome none = album({"next", family, "volcano"});
    EXPECT_EQ(none.status, 1);
    expectOneSentence(none, "no picture of " + family + " matches \"volcano\"");
    Outcome unknown = album({"next", family, "blue", "--from", "Lake/x.jpg"});
    EXPECT_EQ(unknown.status, 1);
    // No category Lake exists, so the whole word, slash included, is reported as the unknown name.
    expectOneSentence(unknown, family + " has no category named \"Lake/x.jpg\"");
}

// Ctrl-C during a merge stops it after the album under way; what was
// merged until then is saved, and the albums after it are not opened.
TEST_F(CliTest, CtrlCStopsAMergeAndKeepsWhatWasMerged) {
    // Large sources, so that the merge is still busy when the signal comes.
    auto source = [&](const std::string& name, int tabs, int pictures) {
        AlbumSpec spec;
        for (int t = 0; t < tabs; ++t) {
            // The tabs are called "a 0", "a 1" and so on, which lets the last check tell by the
            // first two characters where a category came from. The paths are made up; merging must
            // not need the picture files.
            TabSpec tab{name + " " + std::to_string(t), {}};
            for (int p = 0; p < pictures; ++p)
                tab.pictures.push_back({"/pictures/" + name + "/" + std::to_string(t) + "/" +
                                            std::to_string(p) + ".jpg",
                                        "", ""});
            spec.tabs.push_back(std::move(tab));
        }
        const std::string path = file(name + ".alb");
        // EXPECT and not ASSERT, because the lambda returns the path.
        EXPECT_TRUE(writeAlbumFile(path, spec));
        return path;
    };
    // The signal comes while b is read, merged and saved with the target:
    // b is large, so that this takes far longer than sending a signal.
    const std::string a = source("a", 20, 500);
    const std::string b = source("b", 60, 1000);
    const std::string c = source("c", 20, 500);
    const std::string target = file("target.alb");
    ok({"new", target});

    // The program is started as a Child here because the test has to send a signal while it runs;
    // album would give back control only with the finished outcome.
    Child child(binDir() + "/album", {"merge", target, a, b, c}, env_);
    ASSERT_TRUE(child.started());
    // The albums are merged in the order given, so the line about b means that a is done and c has
    // not begun.
    ASSERT_TRUE(child.readUntilErr("Merging album b.alb\n"));
    ::kill(child.pid(), SIGINT);
    // finish must come before ls, which reads the target only after the interrupted program has
    // written and ended.
    Outcome run = child.finish();
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.errLines().back(),
              "album: merging stopped at Ctrl-C; " + target + " keeps what was merged until then");
    EXPECT_EQ(run.err.find("Merging album c.alb"), std::string::npos) << run.err;

    const json merged = ls(target);
    const int pictures = merged["pictures"];
    EXPECT_GE(pictures, 10000);  // all of a
    // All of a and b would be 70000; 80000 could be reached only with c.
    EXPECT_LT(pictures, 80000);
    for (const json& category : merged["categories"])
        EXPECT_NE(category["name"].get<std::string>().substr(0, 2), "c ");
}

}  // namespace
