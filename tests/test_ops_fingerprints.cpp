// Pictures found again by what they hold: renamed and moved files of
// several categories restored with their captions, keywords and places;
// copies told apart from originals at add and listed as duplicates.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "album/album.h"
#include "ops/add_pictures.h"
#include "ops/album_items.h"
#include "ops/check.h"
#include "ops/fingerprints.h"
#include "ops/opened_album.h"
#include "platform/objects/can.h"
#include "platform/objects/fingerprints.h"
#include "platform/objects/item.h"
#include "platform/objects/tab.h"
#include "support/album_files.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// A file of `size` bytes whose content is its seed's own.
std::string content(int seed, std::size_t size = 200 * 1024) {
    // The bytes depend on the seed and size alone, so a second call with the same seed gives the
    // same content again. The tests rely on this to write a copy of a picture under another name
    // without reading the first one.
    std::string bytes(size, '\0');
    // The seed is made unsigned before it is multiplied, because unsigned arithmetic wraps where
    // signed overflow would be undefined. The added 1 keeps seed 0 from starting at state 0.
    unsigned state = static_cast<unsigned>(seed) * 2654435761u + 1;
    for (char& c : bytes) {
        state = state * 1103515245u + 12345u;
        // The byte is taken from bits 16 to 23 of the state, since the lowest bits of such a
        // generator repeat after very few steps.
        c = static_cast<char>(state >> 16);
    }
    return bytes;
}

std::string put(const TempDir& dir, const std::string& name, const std::string& bytes) {
    // Names such as "disk/city/x.jpg" need their folders first; create_directories accepts folders
    // that are there already.
    fs::create_directories(fs::path(dir.file(name)).parent_path());
    return dir.writeFile(name, bytes);
}

// A plain copy of what an item holds, free of any album object, so a list of them can be kept
// after its album is closed and compared with one read later.
struct Shown {
    std::string path, caption, keywords;
    bool fingerprinted;
    bool operator==(const Shown&) const = default;
};

// The list follows the order of the category, so comparing two lists checks the places of the
// pictures as well as their texts.
std::vector<Shown> shown(ops::OpenedAlbum& album, const std::string& category) {
    std::vector<Shown> out;
    CAN* can = album.requireCategory(category)->getCan();
    for (int i = 0; i < can->count(); ++i) {
        // The cast is not checked at run time: it relies on the category's can holding TItem
        // objects and nothing else.
        auto* item = static_cast<TItem*>(can->at(i));
        out.push_back({ops::pathOf(item), ops::captionOf(item), ops::keywordsOf(item),
                       ops::fingerprintOf(album.album(), item) != nullptr});
    }
    return out;
}

// The folder is made first because fs::rename does not create one. Both calls throw on failure,
// which ends the test there.
void rename(const std::string& from, const std::string& to) {
    fs::create_directories(fs::path(to).parent_path());
    fs::rename(from, to);
}

}  // namespace

// The album goes through three stages, each opening the file anew: fingerprints are filled in and
// saved, the files are moved and the album repaired and saved, and the result is read back. Each
// save matters, as the next stage sees only what reached the file.
TEST(FoundByContent, RenamedAndMovedPicturesOfEveryCategoryKeepTheirTextsAndPlaces) {
    TempDir dir("fingerprint");
    const std::string a = put(dir, "pics/IMG_0001.JPG", content(1));
    const std::string b = put(dir, "pics/IMG_0002.JPG", content(2));
    const std::string c = put(dir, "pics/IMG_0003.JPG", content(3));
    const std::string d = put(dir, "pics/IMG_0004.JPG", content(4));
    const std::string kept = put(dir, "pics/kept.jpg", content(5));
    const std::string file = dir.file("a.alb");
    AlbumSpec spec;
    // Five files make six pictures, since a is in both categories, each time with its own caption
    // and keywords. That shows later whether a repair reaches both entries without mixing their
    // texts.
    spec.tabs = {{"Beach",
                  {{kept, "stays", ""},
                   {a, "sea at dawn", "sea, dawn"},
                   {b, "dunes", "sand"},
                   {d, "copied", ""}},
                  true,
                  0},
                 {"City", {{c, "bridge", "river"}, {a, "the same sea, framed", "frame"}}}};
    ASSERT_TRUE(writeAlbumFile(file, spec));

    // An album of before the fingerprints: it says so, and is filled in.
    {
        ops::OpenedAlbum album(file, ops::OpenedAlbum::Access::Edit);
        const ops::FingerprintCounts before = ops::countFingerprints(album);
        // Entries are counted, not files: four in Beach and two in City give 6, with a counted
        // twice.
        EXPECT_EQ(before.pictures, 6);
        EXPECT_EQ(before.without, 6);
        EXPECT_FALSE(before.damaged);
        const ops::FilledFingerprints filled = ops::fillFingerprints(album);
        EXPECT_EQ(filled.taken, 6);
        EXPECT_TRUE(filled.skipped.empty());
        album.save();
    }
    // The lambda closes its album before the files are moved. It uses EXPECT because a failing
    // ASSERT returns without a value, which a function returning a list cannot do.
    const std::vector<Shown> beachBefore = [&] {
        ops::OpenedAlbum album(file, ops::OpenedAlbum::Access::Read);
        EXPECT_EQ(ops::countFingerprints(album).without, 0);
        return shown(album, "Beach");
    }();

    // Renamed in place, renamed and moved, moved under a new name; one
    // copied to two names; a stranger of the same size to be hashed and
    // turned down.
    const std::string a2 = dir.file("disk/2019/2019-07-01 Beach.jpg");
    const std::string b2 = dir.file("pics/dunes.jpg");
    const std::string c2 = dir.file("disk/city/bridge at night.jpg");
    rename(a, a2);
    rename(b, b2);
    rename(c, c2);
    put(dir, "disk/copy one.jpg", content(4));
    put(dir, "disk/copy two.jpg", content(4));
    // Picture d now has no file at its stored path but two files with its content, so no single
    // new path can be chosen for it.
    fs::remove(d);
    put(dir, "disk/stranger.jpg", content(9));

    {
        ops::OpenedAlbum album(file, ops::OpenedAlbum::Access::Edit);
        // The search covers the whole temporary folder, including pics, where the picture renamed
        // in place still lies.
        ops::MissingSearch search = ops::searchMissing(album, ops::searchFolders({dir.path()}));
        // Six entries less kept.jpg leave 5: a twice, then b, c and d.
        ASSERT_EQ(search.missing.size(), 5u);
        std::map<std::string, int> statuses;
        for (const ops::Missing& m : search.missing) {
            // A missing entry carries an index into search.pictures, not a picture of its own, so
            // the two lists have to be used together.
            const ops::Picture& p = search.pictures[m.picture];
            if (p.path == d) {
                EXPECT_EQ(m.status, ops::Status::Ambiguous);
                EXPECT_EQ(m.candidates, (std::vector<std::string>{dir.file("disk/copy one.jpg"),
                                                                  dir.file("disk/copy two.jpg")}));
            } else {
                EXPECT_EQ(m.status, ops::Status::Moved) << p.path << ": " << m.why;
                EXPECT_NE(m.why.find("same content, renamed"), std::string::npos) << m.why;
            }
            ++statuses[ops::statusName(m.status)];
        }
        EXPECT_EQ(statuses["moved"], 4);
        // The number is there before repairMissing is called: a twice, b and c make 4, and the
        // ambiguous d is not among them.
        EXPECT_EQ(search.repaired, 4u);
        ops::repairMissing(album, search);
        album.save();
    }

    ops::OpenedAlbum album(file, ops::OpenedAlbum::Access::Read);
    // The expected list is the earlier one with two paths replaced, so a changed caption, keyword,
    // order or lost fingerprint would fail the comparison. Index 1 is a and index 2 is b; 0 and 3
    // stay as they were.
    std::vector<Shown> beach = beachBefore;
    beach[1].path = a2;
    beach[2].path = b2;
    // The ambiguous one is left as it was, fingerprint and all.
    EXPECT_EQ(shown(album, "Beach"), beach);
    EXPECT_EQ(shown(album, "City"),
              (std::vector<Shown>{{c2, "bridge", "river", true},
                                  {a2, "the same sea, framed", "frame", true}}));
}

// Content already in the category under another path is left out (or
// added when asked); content of another category is added and counted.
TEST(AddByContent, CopiesAreToldApartFromNewPicturesAndListedAsDuplicates) {
    TempDir dir("fingerprint");
    const std::string a = put(dir, "pics/a.jpg", content(1));
    const std::string b = put(dir, "pics/b.jpg", content(2));
    // The copies are made from the seeds of a and b, so they match them in content and differ in
    // path alone.
    const std::string aCopy = put(dir, "backup/a copy.jpg", content(1));
    const std::string bCopy = put(dir, "backup/b copy.jpg", content(2));
    const std::string bThird = put(dir, "backup/b third.jpg", content(2));
    const std::string file = dir.file("a.alb");
    ASSERT_TRUE(writeAlbumFile(file, specOf({{"Beach", {}}, {"City", {}}})));
    ops::OpenedAlbum album(file, ops::OpenedAlbum::Access::Edit);
    TTab* beach = album.requireCategory("Beach");
    TTab* city = album.requireCategory("City");

    ops::AddedPictures first = ops::addPictures(album, {beach, {a, b}, false, false});
    EXPECT_EQ(first.added, 2);
    EXPECT_TRUE(first.sameContent.empty());

    ops::AddedPictures again = ops::addPictures(album, {beach, {aCopy, bCopy}, false, false});
    EXPECT_EQ(again.added, 0);
    // Each pair holds the path that was offered first and the path the category already has
    // second.
    EXPECT_EQ(again.sameContent,
              (std::vector<std::pair<std::string, std::string>>{{aCopy, a}, {bCopy, b}}));

    ops::AddPictures anyway{beach, {bThird}, false, false};
    // With this set the copy is added and still reported, which is why both added and sameContent
    // come to 1 below.
    anyway.keepDuplicates = true;
    ops::AddedPictures kept = ops::addPictures(album, anyway);
    EXPECT_EQ(kept.added, 1);
    EXPECT_EQ(kept.sameContent.size(), 1u);

    // City is empty, so nothing is held back. The content of bCopy is in Beach twice by now, as b
    // and bThird, yet the count is 2: it goes by pictures offered, not by matches found.
    ops::AddedPictures elsewhere = ops::addPictures(album, {city, {aCopy, bCopy}, false, false});
    EXPECT_EQ(elsewhere.added, 2);
    EXPECT_TRUE(elsewhere.sameContent.empty());
    EXPECT_EQ(elsewhere.inOtherCategories, 2);

    const std::vector<ops::DuplicateGroup> groups = ops::findDuplicates(album);
    // Five pictures with two different contents give two groups, one of two copies and one of
    // three.
    ASSERT_EQ(groups.size(), 2u);
    std::vector<std::vector<std::pair<std::string, std::vector<std::string>>>> listed;
    for (const ops::DuplicateGroup& g : groups) {
        listed.emplace_back();
        for (const ops::DuplicateCopy& copy : g.copies)
            listed.back().emplace_back(copy.path, copy.categories);
    }
    using Copies = std::vector<std::pair<std::string, std::vector<std::string>>>;
    // Within a group the copies are expected in the order of their paths, not in the order they
    // were added: backup/ comes before pics/, though a was added first.
    const Copies ofA = {{aCopy, {"City"}}, {a, {"Beach"}}};
    const Copies ofB = {{bCopy, {"City"}}, {bThird, {"Beach"}}, {b, {"Beach"}}};
    // The order of the groups is left open, so both are accepted. The extra parentheses keep the
    // commas inside the braces from being read as separators of macro arguments.
    EXPECT_TRUE(
        (listed == std::vector<Copies>{ofA, ofB} || listed == std::vector<Copies>{ofB, ofA}))
        << listed.size();
}
