// The bag manager: folder ids, its section through real files, path
// rewriting and damaged sections.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/objects/bagmngr.h"
#include "platform/objects/item.h"
#include "platform/objects/strdict.h"
#include "platform/system/istream.h"
#include "platform/system/winapi.h"
#include "support/temp_dir.h"

namespace {

// Exercises the folder table behind picture paths: texts are interned to ids, written and read as
// a section, rewritten by resetPaths, and combined with name ids into keys. This helper lists the
// texts in id order, so a whole table can be compared at once. Ids stay put when a path is
// rewritten, while keys follow the text, and much of what is tested rests on that difference.
// Tables of cases drive the rewriting and damage tests, and the later tests reach the same keys
// through pictures. A dictionary has to exist before the bag manager that uses it.
std::vector<std::string> folders(const TBagMngr& b) {
    std::vector<std::string> out;
    for (std::uint32_t i = 0; i < b.folderCount(); ++i) out.emplace_back(b.folderText(i));
    return out;
}

TEST(BagMngr, FoldersAreInternedAndSurviveAFileRoundTrip) {
    TempDir dir("bags");
    const std::string path = dir.file("b");
    int ok = 0;
    TStrDict dict(&ok, 0);
    TBagMngr bags(nullptr, &dict);
    const std::uint32_t a = bags.internFolder("C:\\PICS\\");
    EXPECT_EQ(bags.internFolder("C:\\PICS\\"), a);
    EXPECT_NE(bags.internFolder("c:\\pics\\"), a);  // letter case counts
    // The empty text is a folder in its own right and takes an id, which is why the next folder,
    // the fourth, is expected to have id 3 after reading.
    bags.internFolder("");
    bags.internFolder("/home/ümit/");
    EXPECT_EQ(bags.folderText(a), "C:\\PICS\\");
    // An unknown id gives the same empty text as the empty folder, so the text alone does not tell
    // a caller that an id is valid.
    EXPECT_EQ(bags.folderText(999), "");
    {
        IStream out;
        out.open(path.c_str(), kOpenCreate);
        // Two foreign bytes put the section at offset 2, so writing and reading must work from the
        // stream's position and not from the start of the file.
        out.write("xy", 2);
        EXPECT_NE(bags.write(out), 0);
        out.close();
        // Checked after close, so that an error met while closing counts too.
        ASSERT_EQ(out.fail(), 0);
    }
    IStream in;
    in.open(path.c_str(), kOpenReadOnly);
    in.seek(2);
    TBagMngr read(in, nullptr, &dict);
    EXPECT_EQ(in.bad(), 0);
    // The reader must stop exactly at the section's end, as anything stored after it would
    // otherwise be read from the wrong place.
    EXPECT_EQ(in.remaining(), 0u);
    EXPECT_EQ(folders(read), folders(bags));
    // Interning a folder that came from the file must find its old id, so the lookup by text has
    // to work after reading and not just the list by id.
    EXPECT_EQ(read.internFolder("/home/ümit/"), 3u);
    EXPECT_EQ(read.isMerging(), 0);
    read.setMerging(1);
    EXPECT_EQ(read.isMerging(), 1);
}

struct ResetCase {
    const char* name;
    std::vector<std::string> before;
    const char* oldPath;  // may be null
    const char* newPath;  // may be null
    std::vector<std::string> after;
    // The number resetPaths returns: how many folders ended up with a different text, not how many
    // matched.
    int changed;
};

class ResetPaths : public ::testing::TestWithParam<ResetCase> {};

TEST_P(ResetPaths, RewritesTheMatchingFolders) {
    const ResetCase& c = GetParam();
    int ok = 0;
    TStrDict dict(&ok, 0);
    TBagMngr bags(nullptr, &dict);
    for (const std::string& f : c.before) bags.internFolder(f);
    // The generation must move exactly when some text changed. Keys depend on the texts, so a
    // change without a new generation would leave its observers with stale keys.
    const std::uint32_t generation = bags.keyGeneration();
    EXPECT_EQ(bags.resetPaths(c.oldPath, c.newPath), c.changed);
    EXPECT_EQ(folders(bags), c.after);
    EXPECT_EQ(bags.keyGeneration() != generation, c.changed != 0);
}

// A match ends at a separator: old "C:\OLD" covers "C:\OLD\SUB\" but not "C:\OLDER\". The new path
// gets a closing separator if it lacks one, and the rest is kept as it stands, so "C:/OLD/sub/"
// becomes "X:\NEW/sub/". Case is ignored only if no folder matches exactly: old "/data/pics"
// leaves "/data/Pics/" alone while "/data/pics/" exists, but old "/DATA/PICS" takes both.
const ResetCase kResets[] = {
    {"null old makes every folder the new one",
     {"C:\\A\\", "/x/y/", ""},
     nullptr,
     "E:\\PICS",
     {"E:\\PICS\\", "E:\\PICS\\", "E:\\PICS\\"},
     3},
    {"a prefix and what lies below it",
     {"C:\\OLD\\", "C:\\OLD\\SUB\\", "D:\\OLD\\"},
     "C:\\OLD",
     "X:\\NEW",
     {"X:\\NEW\\", "X:\\NEW\\SUB\\", "D:\\OLD\\"},
     2},
    {"not a partial name",
     {"C:\\OLDER\\", "C:\\OLD.BAK\\"},
     "C:\\OLD",
     "X:\\NEW",
     {"C:\\OLDER\\", "C:\\OLD.BAK\\"},
     0},
    {"letter case ignored, the new path as given",
     {"c:\\Old\\Sub\\"},
     "C:\\OLD",
     "x:\\New",
     {"x:\\New\\Sub\\"},
     1},
    {"letter case beyond ASCII", {"/Bilder/Ärger/x/"}, "/bilder/ärger", "/b", {"/b/x/"}, 1},
    {"old with its separator, new without",
     {"C:\\OLD\\", "C:\\OLD\\SUB\\"},
     "C:\\OLD\\",
     "X:\\NEW",
     {"X:\\NEW\\", "X:\\NEW\\SUB\\"},
     2},
    {"new with its separator, old without",
     {"C:\\OLD\\SUB\\"},
     "C:\\OLD",
     "X:\\NEW\\",
     {"X:\\NEW\\SUB\\"},
     1},
    {"both kinds of separator match", {"C:/OLD/sub/"}, "C:\\OLD", "X:\\NEW", {"X:\\NEW/sub/"}, 1},
    {"an empty new path leaves the rest relative",
     {"C:\\OLD\\SUB\\", "C:\\OLD\\"},
     "C:\\OLD",
     "",
     {"SUB\\", ""},
     2},
    {"no new path changes nothing", {"C:\\OLD\\"}, "C:\\OLD", nullptr, {"C:\\OLD\\"}, 0},
    {"the same text again is no change", {"C:\\OLD\\"}, "c:\\old", "C:\\OLD", {"C:\\OLD\\"}, 0},
    {"letter case counts where a folder matches exactly",
     {"/data/pics/", "/data/Pics/", "/data/pics/sub/"},
     "/data/pics",
     "/new",
     {"/new/", "/data/Pics/", "/new/sub/"},
     2},
    {"letter case ignored only when no folder matches exactly",
     {"/data/pics/", "/data/Pics/", "/data/PICSX/"},
     "/DATA/PICS",
     "/new",
     {"/new/", "/new/", "/data/PICSX/"},
     2},
    {"an empty old path matches only the empty folder",
     {"", "/a/"},
     "",
     "/root",
     {"/root/", "/a/"},
     1},
};

// GoogleTest does not accept spaces or punctuation in these names, so each becomes an underscore;
// two case names must still differ afterwards. The cast matters because isalnum is undefined for
// negative char values.
INSTANTIATE_TEST_SUITE_P(Table, ResetPaths, ::testing::ValuesIn(kResets), [](const auto& info) {
    std::string n = info.param.name;
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
});

TEST(BagMngr, ResetPathsNeverMakesAFolderLongerThanAPath) {
    int ok = 0;
    TStrDict dict(&ok, 0);
    TBagMngr bags(nullptr, &dict);
    // One folder that would fit and one that would not: the whole change
    // is refused, not the half of it that fits.
    const std::string deep = "/a/" + std::string(4000, 'd') + "/";
    bags.internFolder("/a/short/");
    bags.internFolder(deep);
    const std::uint32_t generation = bags.keyGeneration();
    // This path has 201 characters. In place of "/a" it would make the short folder 208 characters
    // long and the deep one 4203, so only the second breaks the limit.
    const std::string longNew = "/" + std::string(200, 'n');
    EXPECT_EQ(bags.resetPaths("/a", longNew.c_str()), TBagMngr::kPathTooLong);
    EXPECT_EQ(folders(bags), (std::vector<std::string>{"/a/short/", deep}));
    EXPECT_EQ(bags.keyGeneration(), generation);
    // With its closing separator this makes kPathCapacity - 1 characters, which leaves one for the
    // terminating NUL. The leading slash in the first call below adds the one character too many.
    const std::string fits(kPathCapacity - 2, 'f');
    EXPECT_EQ(bags.resetPaths(nullptr, ("/" + fits).c_str()), TBagMngr::kPathTooLong);
    EXPECT_EQ(bags.resetPaths(nullptr, fits.c_str()), 2);
    EXPECT_EQ(bags.folderText(0), fits + "/");
}

// A change the caller turns down once it sees the new folders leaves the
// folders, and the keys made from them, as they were.
TEST(BagMngr, ARefusedChangeRestoresFoldersAndKeys) {
    int ok = 0;
    TStrDict dict(&ok, 0);
    TBagMngr bags(nullptr, &dict);
    const std::uint32_t one = bags.internFolder("/one/");
    const std::uint32_t two = bags.internFolder("/two/");
    const std::uint32_t before = bags.keyOf(one, 5);
    ASSERT_NE(before, bags.keyOf(two, 5));
    bool asked = false;
    // The third argument is asked after the texts have been rewritten; answering false undoes the
    // change, so the callback may inspect the new state but must not count on it lasting.
    EXPECT_EQ(bags.resetPaths("/two", "/one",
                              [&] {
                                  asked = true;
                                  // Asked with the change in place.
                                  EXPECT_EQ(bags.folderText(two), "/one/");
                                  // Both folders read "/one/" at this moment, so their keys agree;
                                  // once the change is refused they must differ again.
                                  EXPECT_EQ(bags.keyOf(one, 5), bags.keyOf(two, 5));
                                  return false;
                              }),
              TBagMngr::kChangeRefused);
    EXPECT_TRUE(asked);
    EXPECT_EQ(folders(bags), (std::vector<std::string>{"/one/", "/two/"}));
    EXPECT_NE(bags.keyOf(one, 5), bags.keyOf(two, 5));
    // The lookup by text has to be restored as well: otherwise "/two/" would be taken for a new
    // folder and given a second id.
    EXPECT_EQ(bags.internFolder("/two/"), two);
    EXPECT_EQ(bags.resetPaths("/two", "/three", [] { return true; }), 1);
    EXPECT_EQ(bags.folderText(two), "/three/");
}

TEST(BagMngr, KeysOfFoldersMadeEqualAgree) {
    int ok = 0;
    TStrDict dict(&ok, 0);
    TBagMngr bags(nullptr, &dict);
    const std::uint32_t a = bags.internFolder("/one/");
    const std::uint32_t b = bags.internFolder("/two/");
    EXPECT_NE(bags.keyOf(a, 5), bags.keyOf(b, 5));
    // Name ids are part of the key too, so two names in one folder stay apart.
    EXPECT_NE(bags.keyOf(a, 5), bags.keyOf(a, 6));
    // Large ids take the table, and stay apart from small ones.
    EXPECT_EQ(bags.keyOf(a, 5000000), bags.keyOf(a, 5000000));
    EXPECT_NE(bags.keyOf(a, 5000000), bags.keyOf(b, 5000000));
    EXPECT_NE(bags.keyOf(a, 5000000), bags.keyOf(a, 5));
    // Both ids live on with the same text "/one/". Keys go by text, so pictures reached through
    // either id now count as having the same path.
    bags.resetPaths("/two", "/one");
    EXPECT_EQ(bags.keyOf(a, 5), bags.keyOf(b, 5));
    EXPECT_EQ(bags.keyOf(a, 5000000), bags.keyOf(b, 5000000));
    // When two ids share a text, interning it answers the first of them.
    EXPECT_EQ(bags.internFolder("/one/"), a);
}

// Folders taken over from another bag manager get the ids internFolder
// would give, also after either side rewrote its paths.
TEST(BagMngr, FoldersFromAnotherFollowRewrittenPaths) {
    int ok = 0;
    TStrDict dict(&ok, 0);
    TBagMngr source(nullptr, &dict);
    TBagMngr target(nullptr, &dict);
    const std::uint32_t a = source.internFolder("/a/");
    const std::uint32_t b = source.internFolder("/b/");
    // The target's own id for "/b/", taken before anything is carried over; ids of the source mean
    // nothing in the target.
    const std::uint32_t here = target.internFolder("/b/");
    // The second round repeats the same questions, so an answer the target may have remembered
    // must equal the one it first worked out.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(target.internFolderFrom(source, b), here);
        EXPECT_EQ(target.folderText(target.internFolderFrom(source, a)), "/a/");
    }
    EXPECT_EQ(target.folderText(target.internFolderFrom(source, 99)), "");  // no such folder
    // Id a keeps its number but changes its text, so a translation made before this line must no
    // longer be used.
    source.resetPaths("/a", "/c");
    EXPECT_EQ(target.folderText(target.internFolderFrom(source, a)), "/c/");
    target.resetPaths("/b", "/c");  // the target's /b/ is now /c/ as well
    // The target now has two folders reading "/c/", the rewritten one and the one just taken over.
    // Both ways of asking must settle on the same id.
    EXPECT_EQ(target.internFolderFrom(source, a), target.internFolder("/c/"));
    // The source still says "/b/" while the target's former "/b/" does not, so the id in `here`
    // would now be wrong.
    EXPECT_EQ(target.folderText(target.internFolderFrom(source, b)), "/b/");
}

// Many pairs: names met in one folder, names met in several (the pair
// table, grown many times) and names beyond the range of name keys. Every
// pair keeps its key, and no two pairs share one.
TEST(BagMngr, ManyKeysStayDistinctAndStable) {
    int ok = 0;
    TStrDict dict(&ok, 0);
    TBagMngr bags(nullptr, &dict);
    std::vector<std::uint32_t> folders;
    for (int i = 0; i < 3000; ++i)
        folders.push_back(bags.internFolder("/f" + std::to_string(i) + "/"));
    std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> owner;
    std::vector<std::uint32_t> first;
    // Distinct pairs: i mod 3000 and i mod 20011 together fix i.
    auto pairAt = [&](int i) {
        // Every seventh pair gets a name id above 2^30, the others run from 1 to 20011 and recur.
        // Pairs 1 and 20012 both have name 2, the first in folder 1 of the list, the second in
        // folder 2012, so that name is met in several folders.
        const std::uint32_t name =
            i % 7 == 0 ? (1u << 30) + std::uint32_t(i) : 1 + std::uint32_t(i % 20011);
        return std::make_pair(folders[std::size_t(i) % folders.size()], name);
    };
    constexpr int kPairs = 60000;
    for (int i = 0; i < kPairs; ++i) {
        const auto [folder, name] = pairAt(i);
        const std::uint32_t key = bags.keyOf(folder, name);
        // emplace leaves an existing owner alone, so a key seen before still shows the pair that
        // first received it, and a clash between two pairs is caught here.
        const auto [it, added] = owner.emplace(key, std::make_pair(folder, name));
        ASSERT_TRUE(added || it->second == std::make_pair(folder, name)) << "pair " << i;
        first.push_back(key);
    }
    // Asked again after the last insertion and from the end backwards, a third of the pairs must
    // still give their first key, whatever growth happened in between.
    for (int i = kPairs - 1; i >= 0; i -= 3) {
        const auto [folder, name] = pairAt(i);
        ASSERT_EQ(bags.keyOf(folder, name), first[std::size_t(i)]) << "pair " << i;
    }
}

// One picture's path changes on its own: its texts stay, the other
// pictures of its folder stay, and keys follow the new path.
TEST(BagMngr, OnePictureIsPointedAtANewPath) {
    int ok = 0;
    TStrDict dict(&ok, 0);
    TBagMngr bags(nullptr, &dict);
    // `moved` and `stays` share a folder, so changing that folder's text instead of the picture's
    // own reference would drag `stays` along.
    TItem moved(0, "/old/ski/a.jpg", "Top of the run", "snow", &dict, &bags);
    TItem stays(0, "/old/ski/b.jpg", "", "", &dict, &bags);
    TItem other(0, "/new/2019/ski/b.jpg", "", "", &dict, &bags);
    auto path = [](const TItem& item) {
        char text[kPathCapacity];
        return std::string(item.getFileName(text, sizeof text));
    };
    EXPECT_NE(moved.getKey(), other.getKey());

    ASSERT_EQ(bags.resetPicturePath(moved, "/new/2019/ski/b.jpg"), 1);
    EXPECT_EQ(path(moved), "/new/2019/ski/b.jpg");
    EXPECT_EQ(path(stays), "/old/ski/b.jpg");
    char text[256];
    EXPECT_STREQ(moved.getCaption(text, sizeof text), "Top of the run");
    EXPECT_STREQ(moved.getKeywords(text, sizeof text), "snow");
    // Equal paths give equal keys even though the two pictures came to this path in different
    // ways.
    EXPECT_EQ(moved.getKey(), other.getKey());
    EXPECT_NE(moved.getKey(), stays.getKey());

    ASSERT_EQ(bags.resetPicturePath(moved, "C:\\PICS\\A.JPG"), 1);
    EXPECT_EQ(path(moved), "C:\\PICS\\A.JPG");
    EXPECT_NE(moved.getKey(), other.getKey());

    // Refusals leave the picture as it was.
    TStrDict otherDict(&ok, 0);
    // A bag manager with a dictionary of its own, to which the picture does not belong; it must
    // refuse even a well-formed path.
    TBagMngr otherBags(nullptr, &otherDict);
    const std::string tooLong = "/" + std::string(kPathCapacity, 'x') + ".jpg";
    // Besides the foreign manager: no path, an empty one, a folder without a file name, and one
    // longer than kPathCapacity. The picture's path is compared after each refusal, so a half-made
    // change would show.
    const struct {
        TBagMngr* bags;
        const char* path;
    } refused[] = {
        {&otherBags, "/elsewhere/a.jpg"}, {&bags, nullptr},         {&bags, ""},
        {&bags, "/new/folder/"},          {&bags, tooLong.c_str()},
    };
    for (const auto& r : refused) {
        EXPECT_EQ(r.bags->resetPicturePath(moved, r.path), 0) << (r.path ? r.path : "null");
        EXPECT_EQ(path(moved), "C:\\PICS\\A.JPG");
    }
}

// A search compares pictures by getPathId instead of making their keys:
// the two agree for every pair of pictures, before and after paths are
// rewritten, for names met in one folder and in several, and for names
// beyond the range of name keys.
TEST(BagMngr, PathIdsAgreeWithKeys) {
    int ok = 0;
    TStrDict dict(&ok, 0);
    TBagMngr bags(nullptr, &dict);
    std::vector<std::unique_ptr<TItem>> pictures;
    // Pictures 0 and 7 have the same path from the start. Picture 5 differs from 0 only in letter
    // case, and x.jpg occurs in three folders.
    for (const char* path : {"/a/x.jpg", "/a/y.jpg", "/b/x.jpg", "/c/x.jpg", "/b/y.jpg", "/a/X.jpg",
                             "/c/z.jpg", "/a/x.jpg"})
        pictures.push_back(std::make_unique<TItem>(0, path, "", "", &dict, &bags));
    // Ids beyond the name keys: pictures read from a file with such ids.
    const std::uint32_t a = bags.internFolder("/a/");
    const std::uint32_t b = bags.internFolder("/b/");
    // These become pictures 8, 9 and 10. They share one name id, so 8 and 10 have equal paths at
    // once, and 9 joins them when "/b" is rewritten to "/a".
    for (const std::uint32_t folder : {a, b, a}) {
        TItem::Record r;
        r.folder = folder;
        r.fileName = (1u << 30) + 7;
        pictures.push_back(std::make_unique<TItem>(r, 0, &dict, &bags, nullptr));
    }
    // Only equality is compared, since a key and a path id need not be the same number. All 11 by
    // 11 pairs are tried, in both orders and each picture with itself.
    auto agree = [&](const char* when) {
        for (std::size_t i = 0; i < pictures.size(); ++i) {
            for (std::size_t j = 0; j < pictures.size(); ++j) {
                EXPECT_EQ(pictures[i]->getKey() == pictures[j]->getKey(),
                          pictures[i]->getPathId() == pictures[j]->getPathId())
                    << when << ": pictures " << i << " and " << j;
            }
        }
    };
    agree("as made");
    EXPECT_EQ(pictures[0]->getPathId(), pictures[7]->getPathId());
    EXPECT_NE(pictures[0]->getPathId(), pictures[2]->getPathId());
    bags.resetPaths("/b", "/a");  // /b/x.jpg is now /a/x.jpg
    agree("after /b became /a");
    EXPECT_EQ(pictures[0]->getPathId(), pictures[2]->getPathId());
    EXPECT_EQ(pictures[8]->getPathId(), pictures[9]->getPathId());
    // Picture 3 leaves /c/x.jpg for the path of picture 1, so one picture's move must change its
    // path id just as a folder rewrite does.
    ASSERT_EQ(bags.resetPicturePath(*pictures[3], "/a/y.jpg"), 1);
    agree("after one picture moved");
    EXPECT_EQ(pictures[3]->getPathId(), pictures[1]->getPathId());
}

// Damage to a written section holding "C:\" and "/ab/": magic 0-3, count
// 4-7, then length 8-9 "C:\" 10-12, length 13-14 "/ab/" 15-18.
struct DamageCase {
    const char* name;
    // Offsets count from the start of the file, which holds nothing but the section.
    int offset;  // -1: truncate to `value` bytes
    int value;
};

class BagDamage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(BagDamage, FailsTheStreamCleanly) {
    const DamageCase& c = GetParam();
    TempDir dir("bagdamage");
    const std::string path = dir.file("b");
    int ok = 0;
    TStrDict dict(&ok, 0);
    {
        TBagMngr bags(nullptr, &dict);
        bags.internFolder("C:\\");
        bags.internFolder("/ab/");
        IStream out;
        out.open(path.c_str(), kOpenCreate);
        ASSERT_NE(bags.write(out), 0);
        out.close();
    }
    std::string bytes = TempDir::readFile(path);
    // 4 for the magic, 4 for the count, 2 + 3 and 2 + 4 for the folders. If the format changed,
    // the offsets in the table would hit other fields, and this stops the test first.
    ASSERT_EQ(bytes.size(), 19u);
    if (c.offset < 0)
        bytes.resize(std::size_t(c.value));
    else
        bytes[std::size_t(c.offset)] = static_cast<char>(c.value);
    dir.writeFile("b", bytes);
    IStream in;
    in.open(path.c_str(), kOpenReadOnly);
    TBagMngr read(in, nullptr, &dict);
    EXPECT_NE(in.bad(), 0);
    // Nothing may be kept from a damaged section, not even folders read before the damage: cut to
    // 17 bytes, the file still has "C:\" complete.
    EXPECT_EQ(read.folderCount(), 0u);
}

// Numbers are stored low byte first. Setting byte 7 to 1 turns the count 2 into 16777218, and 0x20
// in byte 14 turns the length 4 into 8196. A length of 9 at byte 13 asks for more than the 4 bytes
// left, and a count of 3 asks for a folder after the last one. Byte 11 is the colon of "C:\".
const DamageCase kDamage[] = {
    {"empty", -1, 0},
    {"truncated in the count", -1, 6},
    {"truncated in a length", -1, 14},
    {"truncated in a folder", -1, 17},
    {"magic", 1, 'x'},
    {"count huge", 7, 0x01},
    {"count one more", 4, 3},
    {"length past the end", 13, 9},
    {"length beyond a path", 14, 0x20},
    {"a NUL inside a folder", 11, 0},
};

INSTANTIATE_TEST_SUITE_P(Table, BagDamage, ::testing::ValuesIn(kDamage), [](const auto& info) {
    std::string n = info.param.name;
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
});

}  // namespace
