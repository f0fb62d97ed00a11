// Tabs, pictures and contents entries: their records through real files,
// picture keys, the search match, names, damage and text printing.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/objects/bagmngr.h"
#include "platform/objects/can.h"
#include "platform/objects/item.h"
#include "platform/objects/picture_names.h"
#include "platform/objects/strdict.h"
#include "platform/objects/tab.h"
#include "platform/objects/tocitem.h"
#include "platform/print/metrdlg.h"
#include "platform/print/printer.h"
#include "platform/system/istream.h"
#include "support/temp_dir.h"

namespace {

// One album's objects: its dictionary, bag manager and tabs.
struct Album {
    // The dictionary is handed the address of this int, so it is declared first: members are built
    // in order and destroyed in reverse, which lets it exist before the dictionary and outlive it.
    int ok = 0;
    std::unique_ptr<TStrDict> dict{new TStrDict(&ok, 0)};
    std::unique_ptr<TBagMngr> bags{new TBagMngr(nullptr, dict.get())};
    CAN tabs;
    // This body runs before any member is destroyed, so the tabs are flushed while the dictionary
    // and the bag manager, which tabs and pictures hold as raw pointers, still exist.
    ~Album() { tabs.flush(); }

    // The tab goes into the album's container at once, and the destructor flushes that container.
    // Callers use the returned pointer but do not delete it.
    TTab* tab(const char* name) {
        auto* t = new TTab(1, name, dict.get(), bags.get());
        tabs.append(t);
        return t;
    }
    // Builds the picture with the album's dictionary and bag manager and the tab as owner, then
    // appends it to the tab's container. A test deletes a picture itself only after detaching it
    // from that container.
    TItem* picture(TTab* tab, const char* path, const char* caption = "",
                   const char* keywords = "") {
        auto* p = new TItem(1, path, caption, keywords, dict.get(), bags.get(), tab);
        tab->getCan()->append(p);
        return p;
    }
};

// The getter answers a pointer to the text, and the return type turns it into a std::string before
// the local buffer goes out of scope. The three helpers below work the same way.
std::string fileName(const TItem* p) {
    char buffer[kPathCapacity];
    return p->getFileName(buffer, sizeof buffer);
}
std::string caption(const TItem* p) {
    char buffer[1024];
    return p->getCaption(buffer, sizeof buffer);
}
std::string keywords(const TItem* p) {
    char buffer[1024];
    return p->getKeywords(buffer, sizeof buffer);
}
// Takes the base type, so one helper serves both tabs and pictures.
std::string name(const WNDTHING* t) {
    char buffer[256];
    return t->getName(buffer, sizeof buffer);
}

// Writes the album's sections in file order: bag manager, the tabs'
// container record and tabs, dictionary.
bool save(Album& album, const std::string& path) {
    IStream out;
    out.open(path.c_str(), kOpenCreate);
    // The success codes differ: the bag manager and the dictionary answer 0 for failure, while the
    // container and the tabs answer 0 for success. Keep each comparison as it is when changing
    // this function.
    if (album.bags->write(out) == 0) return false;
    if (album.tabs.write(out) != 0) return false;
    for (int i = 0; i < album.tabs.count(); ++i)
        if (static_cast<TTab*>(album.tabs.at(i))->write(out) != 0) return false;
    // The dictionary's write needs this variable to pass by reference; its value is not used
    // afterwards.
    std::uint32_t position = 0;
    if (album.dict->write(out, position) == 0) return false;
    // Closed before fail() is asked, so that trouble met while closing counts as a failed save
    // too.
    out.close();
    return out.fail() == 0;
}

// Reads them back into `album` (empty) from `in`; false when the stream
// failed.
bool load(Album& album, IStream& in) {
    // Replaces the album's bag manager with one built from the stream. That is why the album must
    // be empty: a picture already in it would still point at the old manager.
    album.bags.reset(new TBagMngr(in, nullptr, album.dict.get()));
    // This local container only takes in the container record and supplies the count of tabs that
    // follow. The tabs themselves go into album.tabs.
    CAN record(in, 48);
    // Checking the stream on each pass stops the loop at the first damaged tab, however large a
    // count the file claims.
    for (int i = 0; i < record.readCount() && in.bad() == 0; ++i)
        album.tabs.append(new TTab(in, 1, 0, album.dict.get(), album.bags.get()));
    // The dictionary is the last section, so the tabs and pictures are built before the strings
    // they refer to have been read. It is read only if everything before it was sound.
    if (in.bad() == 0) album.dict->read(in);
    return in.bad() == 0;
}

// The album covers a Windows path, a Unix path and a path with no folder, a tab name outside
// ASCII, a selected tab and a tab without pictures. It is saved, loaded into a second album and
// compared object by object.
TEST(Objects, TabsWithPicturesSurviveAFileRoundTrip) {
    TempDir dir("objects");
    const std::string path = dir.file("tabs.alb");
    Album a;
    TTab* beach = a.tab("Beach");
    a.picture(beach, "C:\\PICS\\sea.jpg", "The sea", "blue water");
    TItem* cur = a.picture(beach, "/home/me/photos/dune.png", "Dune, at noon", "");
    a.picture(beach, "bare.gif");
    beach->setCurrentItem(cur);
    TTab* city = a.tab("Städte");
    city->setSelected(1);
    a.picture(city, "/home/me/photos/sea.jpg", "", "harbour, boats");
    a.tab("Empty");
    ASSERT_TRUE(save(a, path));

    IStream in;
    in.open(path.c_str(), kOpenReadOnly);
    Album b;
    ASSERT_TRUE(load(b, in));
    // Loading must consume exactly the bytes that saving wrote. A leftover would mean that a
    // section is written and read with different lengths.
    EXPECT_EQ(in.remaining(), 0u);
    ASSERT_EQ(b.tabs.count(), 3);
    for (int t = 0; t < 3; ++t) {
        auto* x = static_cast<TTab*>(a.tabs.at(t));
        auto* y = static_cast<TTab*>(b.tabs.at(t));
        SCOPED_TRACE(name(x));
        EXPECT_EQ(name(y), name(x));
        EXPECT_EQ(y->getFlags(), x->getFlags());
        EXPECT_EQ(y->getId(), x->getId());
        EXPECT_EQ(y->getTabArg(), 0u);
        ASSERT_EQ(y->getCan()->count(), x->getCan()->count());
        // The two albums hold different objects, so the current picture is compared by its place
        // in the container and not by its pointer.
        EXPECT_EQ(y->getCan()->indexOf(y->getCurrentItem()),
                  x->getCan()->indexOf(x->getCurrentItem()));
        for (int i = 0; i < x->getCan()->count(); ++i) {
            auto* p = static_cast<TItem*>(x->getCan()->at(i));
            auto* q = static_cast<TItem*>(y->getCan()->at(i));
            EXPECT_EQ(fileName(q), fileName(p));
            EXPECT_EQ(name(q), name(p));
            EXPECT_EQ(caption(q), caption(p));
            EXPECT_EQ(keywords(q), keywords(p));
            EXPECT_EQ(q->getOwner(), y);
        }
    }
    auto* readBeach = static_cast<TTab*>(b.tabs.at(0));
    EXPECT_EQ(readBeach->isSelected(), 0);
    EXPECT_EQ(static_cast<TTab*>(b.tabs.at(1))->isSelected(), 1);
    EXPECT_EQ(fileName(readBeach->getCurrentItem()), "/home/me/photos/dune.png");
    EXPECT_EQ(static_cast<TTab*>(b.tabs.at(2))->getCurrentItem(), nullptr);
    EXPECT_EQ(fileName(static_cast<TItem*>(readBeach->getCan()->at(2))), "bare.gif");
}

// The tab's bytes in a file of their own.
std::string tabBytes(const TTab* tab, const std::string& path) {
    IStream out;
    // kOpenCreate begins the file afresh, so a test can call this repeatedly with one path and
    // compare the complete results.
    out.open(path.c_str(), kOpenCreate);
    EXPECT_EQ(tab->write(out), 0);
    out.close();
    EXPECT_EQ(out.fail(), 0);
    return TempDir::readFile(path);
}

// Only pictures have records, and the current one is named by its place
// among them: the bytes do not depend on what else the container holds.
TEST(Objects, ATabWritesOnlyItsPicturesWhateverElseItHolds) {
    TempDir dir("objects-tabwrite");
    const std::string path = dir.file("tab.bin");
    Album a;
    TTab* beach = a.tab("Beach");
    std::vector<TItem*> pictures;
    for (int i = 0; i < 700; ++i)  // several runs of records
        pictures.push_back(a.picture(beach, ("/p/" + std::to_string(i) + ".jpg").c_str()));
    // The picture at index 600 is stored as place 601, since places in the record count from one
    // and leave zero to mean no current picture.
    beach->setCurrentItem(pictures[600]);
    const std::string onlyPictures = tabBytes(beach, path);
    // Tag, name, flags, id, current picture, container record, records.
    const std::size_t head = 4 + 2 + 2 + 6 + 2 + 2 + 4;
    // The head is 4 + 2 + 2 + 6 + 2 + 2 + 4 = 22 bytes, where the 6 is "Beach" with its NUL. A
    // container record of 6 bytes follows, then one fixed-size record for each picture.
    ASSERT_EQ(onlyPictures.size(), head + 6 + 700u * TItem::kRecordSize);
    // The current picture's place fills the last four bytes of the head, lowest byte first: 601 is
    // 0x0259, so the bytes are 59 02 00 00.
    EXPECT_EQ(onlyPictures.substr(head - 4, 4), std::string("\x59\x02\0\0", 4));  // 601
    // The container record is a two-byte tag and then the count, so the count starts at head + 2.
    // 700 is 0x02BC, written BC 02 00 00.
    EXPECT_EQ(onlyPictures.substr(head + 2, 4), std::string("\xBC\x02\0\0", 4));  // 700

    TTOCItem entry(1, "Beach", 7, beach, a.dict.get(), a.bags.get());
    CAN* can = beach->getCan();
    // A contents entry put before picture 10 moves the current picture from index 600 to 601 in
    // the container. Its place among the pictures stays 601, so the bytes must not change.
    can->insert(&entry, pictures[10]);
    EXPECT_EQ(tabBytes(beach, path), onlyPictures);
    // The entry lives on the stack, so it has to leave the container before the album flushes it.
    ASSERT_EQ(can->detach(&entry), &entry);
    EXPECT_EQ(tabBytes(beach, path), onlyPictures);

    // A current picture no longer in the tab names none.
    can->detach(pictures[600]);
    // Detaching has already cleared the current picture, so it is set again by hand. The tab now
    // names a picture that its container does not hold.
    beach->setCurrentItem(pictures[600]);
    const std::string without = tabBytes(beach, path);
    EXPECT_EQ(without.substr(head - 4, 4), std::string("\0\0\0\0", 4));
    // Cleared before the delete below, so that the tab does not keep a pointer to a picture that
    // is gone. The picture was detached, which makes the test responsible for deleting it.
    beach->setCurrentItem(nullptr);
    delete pictures[600];
}

TEST(Objects, FileNameIsThePathAsGivenAndNameIsItsLastPart) {
    Album a;
    TTab* t = a.tab("T");
    TItem* p = a.picture(t, "D:/mixed\\Sep/Photo 1.JPG");
    // The path comes back with its mixed separators untouched, while the name starts after the
    // last separator of either kind.
    EXPECT_EQ(fileName(p), "D:/mixed\\Sep/Photo 1.JPG");
    EXPECT_EQ(name(p), "Photo 1.JPG");
    char small[8];
    // Eight bytes hold seven characters and the NUL, which cuts the path after "D:/mixe".
    EXPECT_STREQ(p->getFileName(small, sizeof small), "D:/mixe");
    // A cut never splits a character.
    TItem* u = a.picture(t, "/é/x");
    // Three bytes leave two for text. The slash takes one and é needs two in UTF-8, so é is
    // dropped whole and only the slash remains.
    char three[3];
    EXPECT_STREQ(u->getFileName(three, sizeof three), "/");
}

TEST(Objects, KeysAreEqualExactlyWhenPathsAre) {
    Album a;
    TTab* t = a.tab("T");
    TItem* p1 = a.picture(t, "/pics/a.jpg", "one");
    TItem* p2 = a.picture(t, "/pics/a.jpg", "two");
    TItem* other = a.picture(t, "/other/a.jpg");
    TItem* upper = a.picture(t, "/pics/A.jpg");
    TItem* upperDir = a.picture(t, "/PICS/a.jpg");
    TItem* back = a.picture(t, "\\pics\\a.jpg");
    // The two captions differ, yet the keys are equal: a key depends on the path and not on the
    // texts.
    EXPECT_EQ(p1->getKey(), p2->getKey());
    // The second picture is left out because it shares its key with the first. The five others
    // differ in folder, letter case or separator, and each of the ten pairs is compared.
    std::vector<TItem*> distinct = {p1, other, upper, upperDir, back};
    for (std::size_t i = 0; i < distinct.size(); ++i)
        for (std::size_t j = i + 1; j < distinct.size(); ++j)
            EXPECT_NE(distinct[i]->getKey(), distinct[j]->getKey()) << i << " " << j;
    // Two pictures carry this key, and the lookup answers the one that comes first in the
    // container.
    EXPECT_EQ(t->findKey(p1->getKey()), p1);
    EXPECT_EQ(t->findKey(upper->getKey()), upper);
}

TEST(Objects, KeysFollowResetPathsThatMakesTwoFoldersOne) {
    Album a;
    TTab* t = a.tab("T");
    TItem* inOld = a.picture(t, "C:\\OLD\\sun.jpg");
    TItem* inNew = a.picture(t, "D:\\NEW\\sun.jpg");
    TItem* elsewhere = a.picture(t, "C:\\OLD\\moon.jpg");
    ASSERT_NE(inOld->getKey(), inNew->getKey());
    // This lookup makes the tab build its index from the old keys, so that the lookups after
    // resetPaths show whether a stale index is noticed.
    ASSERT_EQ(t->findKey(inNew->getKey()), inNew);
    const std::uint32_t generation = a.bags->keyGeneration();

    // The old folder is given in lower case and still matches C:\OLD, although letter case counts
    // when keys are compared.
    EXPECT_EQ(a.bags->resetPaths("c:\\old", "D:\\NEW"), 1);
    EXPECT_NE(a.bags->keyGeneration(), generation);
    EXPECT_EQ(fileName(inOld), "D:\\NEW\\sun.jpg");
    EXPECT_EQ(inOld->getKey(), inNew->getKey());
    // This picture lay in the renamed folder too, but its file name still keeps its key apart from
    // the others.
    EXPECT_NE(elsewhere->getKey(), inNew->getKey());
    // The tab's index was built before: it must see the new keys.
    TItem* found = t->findKey(inNew->getKey());
    EXPECT_TRUE(found == inOld || found == inNew);
    // A picture made afterwards for the same path has the same key.
    TItem* fresh = a.picture(t, "D:\\NEW\\sun.jpg");
    EXPECT_EQ(fresh->getKey(), inNew->getKey());
    EXPECT_EQ(t->findKey(elsewhere->getKey()), elsewhere);
}

// The edits go straight to the container and not through the tab, so these lookups show that the
// index follows detach, insert, append and flush without being told.
TEST(Objects, KeyIndexFollowsTheContainerDirectly) {
    Album a;
    TTab* t = a.tab("T");
    TItem* x = a.picture(t, "/p/x.jpg");
    TItem* y = a.picture(t, "/p/y.jpg");
    const std::uint32_t kx = x->getKey(), ky = y->getKey();
    EXPECT_EQ(t->findKey(kx), x);  // builds the index
    CAN* can = t->getCan();
    EXPECT_EQ(can->detach(x), x);
    EXPECT_EQ(t->findKey(kx), nullptr);
    can->insert(x, y);
    EXPECT_EQ(t->findKey(kx), x);
    // Two pictures of one key (a merge into an empty tab copies repeats):
    // taking one out leaves the other findable.
    auto* twin = new TItem(1, "/p/y.jpg", "", "", a.dict.get(), a.bags.get(), nullptr);
    can->append(twin);
    // The twin was built without an owner; appending it to the tab's container is what made the
    // tab its owner.
    EXPECT_EQ(twin->getOwner(), t);
    // The index must not drop the key along with y, since the twin still carries it.
    EXPECT_EQ(can->detach(y), y);
    EXPECT_EQ(t->findKey(ky), twin);
    delete y;
    // The flush takes x and the twin with it, so only the detached y was deleted by hand.
    can->flush();
    EXPECT_EQ(t->findKey(kx), nullptr);
    EXPECT_EQ(t->getCurrentItem(), nullptr);
}

// Random edits through the container against a linear search: the index
// must find a picture of the key, or none, after every step.
TEST(Objects, KeyIndexAgreesWithALinearSearchThroughRandomEdits) {
    Album a;
    TTab* t = a.tab("T");
    CAN* can = t->getCan();
    std::vector<TItem*> loose;
    std::vector<std::uint32_t> keys;
    for (int i = 0; i < 300; ++i) {
        // 120 distinct paths, so keys repeat.
        const std::string path = "/p" + std::to_string(i % 7) + "/f" + std::to_string(i % 120);
        loose.push_back(new TItem(1, path.c_str(), "", "", a.dict.get(), a.bags.get(), nullptr));
        // Keeps the key of every picture whether it is in the container or not, so the lookups
        // below ask for present and absent keys alike.
        keys.push_back(loose.back()->getKey());
    }
    // The seed is fixed, so each run makes the same edits and a failing step number can be
    // reproduced. The generator drops the low eight bits because the low bits of such a sequence
    // repeat after short periods.
    unsigned seed = 7;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) % 1000003u; };
    for (int step = 0; step < 4000; ++step) {
        // Adds a picture about two times in three, and also whenever the container is empty. The
        // other branch therefore has something to detach: if no picture is loose, all 300 are in
        // the container.
        if (!loose.empty() && (can->count() == 0 || next() % 3 != 0)) {
            const std::size_t k = next() % loose.size();
            TItem* p = loose[k];
            // A picture is either in this list or in the container, never in both. The clean-up at
            // the end relies on it: the list is deleted here and the container is flushed with the
            // album.
            loose.erase(loose.begin() + static_cast<std::ptrdiff_t>(k));
            if (next() % 2 != 0 && can->count() > 0)
                can->insert(p, can->at(int(next() % std::uint32_t(can->count()))));
            else
                can->append(p);
        } else {
            auto* p = static_cast<TItem*>(can->at(int(next() % std::uint32_t(can->count()))));
            ASSERT_EQ(can->detach(p), p);
            loose.push_back(p);
        }
        const std::uint32_t key = keys[next() % keys.size()];
        TItem* found = t->findKey(key);
        bool present = false;
        for (int i = 0; i < can->count(); ++i)
            present |= static_cast<TItem*>(can->at(i))->getKey() == key;
        ASSERT_EQ(found != nullptr, present) << "step " << step;
        if (found != nullptr) {
            ASSERT_EQ(found->getKey(), key);
            // The key alone would not show that the answer is still in the container, so its place
            // there is checked as well.
            ASSERT_GE(can->indexOf(found), 0);
        }
    }
    for (TItem* p : loose) delete p;
}

TEST(Objects, DetachingTheCurrentPictureClearsIt) {
    Album a;
    TTab* t = a.tab("T");
    TItem* p = a.picture(t, "/p/1.jpg");
    a.picture(t, "/p/2.jpg");
    t->setCurrentItem(p);
    // Only the container is called, so the tab has to learn of the removal from it and drop its
    // pointer.
    t->getCan()->detach(p);
    EXPECT_EQ(t->getCurrentItem(), nullptr);
    delete p;
}

struct MatchCase {
    const char* text;
    int expected;
};

class Matches : public ::testing::TestWithParam<MatchCase> {
protected:
    // One album with one picture is built for the complete table, since the cases only ask
    // questions of it. Deleting the album in the tear-down takes the picture along.
    static void SetUpTestSuite() {
        album = new Album;
        TTab* t = album->tab("T");
        picture =
            album->picture(t, "/Home/Ölsen/Café_Photo.JPG", "Summer in Zürich", "lake; Boats");
    }
    static void TearDownTestSuite() { delete album; }
    static Album* album;
    static TItem* picture;
};
Album* Matches::album = nullptr;
TItem* Matches::picture = nullptr;

TEST_P(Matches, EveryWordInCaptionKeywordsFileNameOrFolderIgnoringCaseAndAccents) {
    EXPECT_EQ(picture->matches(GetParam().text), GetParam().expected) << GetParam().text;
}

// Text outside quotes is split at spaces and each word must be found. "Summer in Zürich!" fails on
// its last word because of the exclamation mark. "summer boats" in quotes fails although both
// words occur, because one stands in the caption and the other in the keywords.
const MatchCase kMatches[] = {
    {"summer", 1},
    {"ZÜRICH", 1},
    {"zürich", 1},
    {"boats", 1},
    {"LAKE; b", 1},
    {"café", 1},
    {"CAFÉ_PHOTO", 1},
    {".jpg", 1},
    {"winter", 0},
    {"", 0},
    {"ölsen", 1},  // the folder
    {"home/olsen", 1},
    {"Summer in Zürich!", 0},
    {"zurich", 1},
    {"ZURICH", 1},
    {"Zu\xCC\x88rich", 1},  // the decomposed form
    {"cafe", 1},
    {"\xE2\x84\xAA", 1},  // KELVIN SIGN, the k of lake
    // Every word, each anywhere: caption, keywords, file name, folder.
    {"zurich boats photo olsen", 1},
    {"boats summer", 1},
    {"boats winter", 0},
    {"  lake   ", 1},
    // Quotes keep a phrase.
    {"\"in zurich\"", 1},
    {"\"zurich in\"", 0},
    {"\"summer boats\"", 0},
    {"\"lake; boats", 1},  // an open quote runs to the end
    {"\"\"", 0},           // no words at all
    {"   ", 0},
};

// Each table entry becomes a test of its own, so one failing text does not hide the others.
INSTANTIATE_TEST_SUITE_P(Table, Matches, ::testing::ValuesIn(kMatches));

TEST(Objects, MatchesFoldsBeyondAscii) {
    Album a;
    TTab* t = a.tab("T");
    // KELVIN SIGN folds to k, and k matches it back.
    TItem* kelvin = a.picture(t, "/p/x.jpg", "300 \xE2\x84\xAA");
    EXPECT_EQ(kelvin->matches("300 k"), 1);
    TItem* plain = a.picture(t, "/p/y.jpg", "Kilo");
    // The sign takes three bytes in UTF-8 and its folded form k takes one, so the match cannot
    // rely on texts keeping their length when folded.
    EXPECT_EQ(plain->matches("\xE2\x84\xAAILO"), 1);
    EXPECT_EQ(plain->matches(nullptr), 0);
    // Alternating texts are each folded afresh.
    EXPECT_EQ(plain->matches("kilo"), 1);
    EXPECT_EQ(plain->matches("zulu"), 0);
    EXPECT_EQ(plain->matches("KILO"), 1);
}

TEST(Objects, NamesAreCutOnACharacterBoundary) {
    Album a;
    std::string longName(78, 'x');
    longName += "é";  // bytes 79 and 80: does not fit whole
    TTab* t = a.tab(longName.c_str());
    // A name keeps at most 79 bytes. Here the 79th byte is the first half of é, so the cut falls
    // back to 78.
    EXPECT_EQ(name(t), std::string(78, 'x'));
    t->setName("Found");
    EXPECT_EQ(t->hasName("Found"), 1);
    EXPECT_EQ(t->hasName("found"), 0);
    EXPECT_EQ(t->hasName(nullptr), 0);
    std::string title(100, 'y');
    TTOCItem entry(1, title.c_str(), 7, t, a.dict.get(), a.bags.get());
    char buffer[128];
    // With one-byte characters the full 79 fit, so 100 letters are cut to 79. The title and the
    // name of an entry answer the same text.
    EXPECT_EQ(std::string(entry.getTitle(buffer, sizeof buffer)), std::string(79, 'y'));
    EXPECT_EQ(std::string(entry.getName(buffer, sizeof buffer)), std::string(79, 'y'));
    EXPECT_EQ(entry.getOwner(), t);
    EXPECT_EQ(entry.getCount(), 7);
    EXPECT_EQ(entry.getKind(), kKindContents);
}

TEST(Objects, TabIdsDifferAndSelectedIsBitTwo) {
    Album a;
    TTab* t1 = a.tab("a");
    TTab* t2 = a.tab("b");
    EXPECT_NE(t1->getId(), t2->getId());
    EXPECT_NE(t1->getId(), 0);
    // Another flag is set first to show that selecting touches only its own bit: 0x0001 becomes
    // 0x0003 and then returns to 0x0001.
    t1->setFlags(0x0001);
    EXPECT_EQ(t1->isSelected(), 0);
    t1->setSelected(1);
    EXPECT_EQ(t1->getFlags(), 0x0003);
    EXPECT_EQ(t1->isSelected(), 1);
    t1->setSelected(0);
    EXPECT_EQ(t1->getFlags(), 0x0001);
    // Making a tab current marks it as selected as well.
    t2->makeCurrent(0);
    EXPECT_EQ(t2->isSelected(), 1);
}

// Damage to a written tab record: every case must leave a failed stream
// and a tab that is safe to destroy.
struct DamageCase {
    // Also serves as the test's name, after the generator below has replaced the characters a test
    // name may not hold.
    const char* name;
    int offset;  // from the start of the tab record; -1: truncate instead
    int value;   // byte written there, or the size kept when truncating
};

class TabDamage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(TabDamage, FailsTheStreamCleanly) {
    const DamageCase& c = GetParam();
    TempDir dir("tabdamage");
    const std::string path = dir.file("t.alb");
    // The bag manager's section comes first and its length is not fixed, so the start of the tab
    // record is noted while writing and the offsets in the table count from there.
    std::uint64_t tabAt = 0;
    {
        // The album ends with this block. What is read back below depends only on the damaged
        // file.
        Album a;
        TTab* t = a.tab("Cats");
        t->setCurrentItem(a.picture(t, "/p/1.jpg", "c1"));
        a.picture(t, "/p/2.jpg", "c2");
        IStream out;
        out.open(path.c_str(), kOpenCreate);
        ASSERT_NE(a.bags->write(out), 0);
        tabAt = out.tell();
        ASSERT_EQ(t->write(out), 0);
        out.close();
    }
    // The record: base 4, tag 2, length 2, "Cats\0" 5, flags 2, id 2,
    // current 4, container 6, two pictures of 20 each.
    std::string bytes = TempDir::readFile(path);
    // The parts before the pictures add up to 4 + 2 + 2 + 5 + 2 + 2 + 4 + 6 = 27 bytes. If the
    // record's layout changes, this fails first and shows that the table's offsets must be worked
    // out again.
    ASSERT_EQ(bytes.size(), tabAt + 27 + 40);
    if (c.offset < 0)
        bytes.resize(tabAt + std::size_t(c.value));
    else
        bytes[tabAt + std::size_t(c.offset)] = static_cast<char>(c.value);
    dir.writeFile("t.alb", bytes);

    IStream in;
    in.open(path.c_str(), kOpenReadOnly);
    int ok = 0;
    TStrDict dict(&ok, 0);
    TBagMngr bags(in, nullptr, &dict);
    // The damage lies behind the bag manager's section, so this part must read well. A failure
    // seen later then comes from the tab.
    ASSERT_EQ(in.bad(), 0);
    auto* tab = new TTab(in, 1, 0, &dict, &bags);
    EXPECT_NE(in.bad(), 0);
    // Even after a failed read the tab must have its container, holding no more than the two
    // pictures that were written.
    ASSERT_NE(tab->getCan(), nullptr);
    EXPECT_LE(tab->getCan()->count(), 2);
    delete tab;
}

// The offsets are tag 4, name length 6, name 8 to 12, flags 13, id 15, current picture 17,
// container tag 21, count 23 and first picture 27. Length 0x51 is 81, one more than 79 bytes and a
// NUL. Place 3 is past two pictures. Byte 27 + 7 is the folder number's highest, which makes the
// number huge.
const DamageCase kDamage[] = {
    {"truncated in the base part", -1, 2},
    {"truncated in the name", -1, 10},
    {"truncated before the container", -1, 21},
    {"truncated in a picture", -1, 27 + 30},
    {"tag", 4, 0x00},
    {"name length zero", 6, 0x00},
    {"name length too long", 6, 0x51},
    {"name without its NUL", 12, 'x'},
    {"current picture past the end", 17, 0x03},
    {"container tag", 21, 0x00},
    {"picture count too large", 23, 0x05},
    {"picture folder unknown", 27 + 4, 0x07},
    {"picture folder huge", 27 + 7, 0x80},
};

INSTANTIATE_TEST_SUITE_P(Table, TabDamage, ::testing::ValuesIn(kDamage), [](const auto& info) {
    std::string n = info.param.name;
    // GoogleTest accepts only letters, digits and underscores here, so "truncated in the base
    // part" becomes "truncated_in_the_base_part".
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
});

TEST(Objects, DictionaryIdsBeyondTheSectionFailItsRead) {
    TempDir dir("ids");
    const std::string path = dir.file("a.alb");
    Album a;
    a.picture(a.tab("T"), "/p/x.jpg", "caption", "words");
    ASSERT_TRUE(save(a, path));
    std::string bytes = TempDir::readFile(path);
    // The picture's caption id lies 12 bytes into its record, the last
    // record before the dictionary section; point it past the section.
    const std::size_t dictAt = bytes.find("SDIC");
    ASSERT_NE(dictAt, std::string::npos);
    // A picture record is 20 bytes long, so dictAt - 20 is where the last one starts and 12
    // further on is the lowest byte of its caption id.
    bytes[dictAt - 20 + 12] = 0x40;
    dir.writeFile("a.alb", bytes);
    IStream in;
    in.open(path.c_str(), kOpenReadOnly);
    Album b;
    EXPECT_FALSE(load(b, in));
}

// A printer that keeps the lines it was given.
class LinePrinter : public TPrinter {
public:
    // Only printLine adds to this list. Fonts, offsets, page starts and footers leave no trace, so
    // the tests can count and index the printed lines directly.
    std::vector<std::string> lines;
    HDC getDC() override { return nullptr; }
    void setXOffset(int) override {}
    void setYOffset(int) override {}
    void startPage() override {}
    void endPage() override {}
    void setFont(int, int) override {}
    int setMode(int m) override { return m; }
    TPrinter* putControl(int) override { return this; }
    void printLine(const char* text) override { lines.emplace_back(text); }
    void setFooter(const char*, int, int) override {}
    void printFooter(const char*) override {}
};

TEST(Printing, ContentsLineHasTitleDotsAndCount) {
    Album a;
    TTab* t = a.tab("Holidays");
    for (int i = 0; i < 3; ++i) a.picture(t, ("/p/" + std::to_string(i)).c_str());
    TTOCItem entry(1, "Holidays", 42, t, a.dict.get(), a.bags.get());
    LinePrinter printer;
    TMetrDlg meter;
    meter.setRange(2);
    EXPECT_EQ(entry.printTOCLine(&printer, 0, 6, &meter), 1);
    EXPECT_EQ(t->printTOCLine(&printer, 0, 6, &meter), 1);
    // Without a printer the call answers 0 and prints nothing, which is why only two lines are
    // expected below.
    EXPECT_EQ(entry.printTOCLine(nullptr, 0, 6, &meter), 0);
    ASSERT_EQ(printer.lines.size(), 2u);
    const std::string& line = printer.lines[0];
    // rfind with position 0 looks at the start of the line only, so this checks that the line
    // begins with the title and its dots.
    EXPECT_EQ(line.rfind("Holidays ...", 0), 0u) << line;
    EXPECT_EQ(line.substr(line.size() - 3), " 42");
    EXPECT_EQ(line.size(), std::size_t(TTOCItem::kLineWidth));
    // The contents entry prints the count it was given, 42, while the tab counts the pictures it
    // holds, 3.
    EXPECT_EQ(printer.lines[1].substr(printer.lines[1].size() - 2), " 3");
    // A title too long for the width still gets its leader.
    char out[200];
    TTOCItem::formatLine(out, sizeof out, std::string(70, 'T').c_str(), 5);
    EXPECT_EQ(std::string(out), std::string(70, 'T') + " ... 5");
}

TEST(Printing, TabPrintsThePicturesOfEachPage) {
    Album a;
    TTab* t = a.tab("Cats");
    for (int i = 0; i < 25; ++i)
        a.picture(t, ("/cats/c" + std::to_string(i) + ".jpg").c_str(), i == 0 ? "First cat" : "");
    LinePrinter printer;
    TPrintWork work;
    int counter = 0;
    std::vector<std::size_t> perPage;
    // The pages start at pictures 0, 12 and 24 with 25, 13 and 1 still to print, which gives 12,
    // 12 and 1 lines. The counter and the work record are shared by the calls and add up to 25
    // pictures and 3 pages.
    for (int page = 0, remaining = 25; remaining > 0; ++page, remaining -= 12) {
        const std::size_t before = printer.lines.size();
        EXPECT_EQ(
            t->printImages(&printer, page * 12, remaining, 0, nullptr, counter, nullptr, 0, work),
            1);
        perPage.push_back(printer.lines.size() - before);
    }
    EXPECT_EQ(perPage, (std::vector<std::size_t>{12, 12, 1}));
    EXPECT_EQ(counter, 25);
    EXPECT_EQ(work.pagesPrinted, 3);
    // A line is the path, then two spaces and the caption. Without a caption the path stands
    // alone, as the last picture shows.
    EXPECT_EQ(printer.lines[0], "/cats/c0.jpg  First cat");
    EXPECT_EQ(printer.lines[24], "/cats/c24.jpg");
    // A capacity given through the work record is used.
    TPrintWork five;
    five.capacity = 5;
    printer.lines.clear();
    // Starting at picture 20 with five left prints c20 to c24.
    EXPECT_EQ(t->printImages(&printer, 20, 5, 0, nullptr, counter, nullptr, 0, five), 1);
    EXPECT_EQ(printer.lines.size(), 5u);
    EXPECT_EQ(printer.lines[0], "/cats/c20.jpg");
}

TEST(PictureNames, AsMuchOfTheFolderAsTellsSameNamesApart) {
    using Names = std::map<int, std::string>;
    // The answer maps a path's place in the list to its longer name and leaves out paths whose
    // file name is already unique, hence the empty maps. In "different depths" the first two share
    // 2019 and need one folder more, while the third differs at 2020 and stops there.
    const struct Case {
        const char* what;
        std::vector<std::string> paths;
        Names expected;
    } cases[] = {
        {"names of their own", {"/a/x.jpg", "/a/y.jpg", "/b/z.jpg"}, {}},
        {"one folder apart",
         {"/p/2019/IMG_0077.JPG", "/p/2020/IMG_0077.JPG", "/p/other.jpg"},
         {{0, "2019/IMG_0077.JPG"}, {1, "2020/IMG_0077.JPG"}}},
        // Each takes what it needs against the one nearest it.
        {"different depths",
         {"/trip/2019/IMG_0077.JPG", "/home/b/2019/IMG_0077.JPG", "/trip/2020/IMG_0077.JPG"},
         {{0, "trip/2019/IMG_0077.JPG"}, {1, "b/2019/IMG_0077.JPG"}, {2, "2020/IMG_0077.JPG"}}},
        {"one path the tail of another",
         {"/a/IMG.JPG", "/x/a/IMG.JPG"},
         {{0, "/a/IMG.JPG"}, {1, "x/a/IMG.JPG"}}},
        {"the same path twice",
         {"/a/IMG.JPG", "/a/IMG.JPG"},
         {{0, "/a/IMG.JPG"}, {1, "/a/IMG.JPG"}}},
        {"backslashes and doubled separators",
         {"C:\\PICS\\ONE\\DSC1.JPG", "C:\\PICS\\TWO\\\\DSC1.JPG"},
         {{0, "ONE\\DSC1.JPG"}, {1, "TWO\\\\DSC1.JPG"}}},
        {"letter case counts", {"/a/IMG.JPG", "/b/img.jpg"}, {}},
        {"empty paths", {"", ""}, {{0, ""}, {1, ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Copied into an ordered map, so the comparison does not depend on the order in which the
        // names are answered.
        const auto found = distinctNames(c.paths);
        EXPECT_EQ(Names(found.begin(), found.end()), c.expected);
    }
    // Many pictures of one name: each still gets a name of its own.
    std::vector<std::string> many;
    // Forty outer folders each hold fifty inner ones. For i = 41 the path is /cam/1/1/DSC.JPG; the
    // inner folder 1 occurs under all forty outer ones, so the name needs both and becomes
    // 1/1/DSC.JPG.
    for (int i = 0; i < 2000; ++i)
        many.push_back("/cam/" + std::to_string(i % 40) + "/" + std::to_string(i / 40) +
                       "/DSC.JPG");
    const auto names = distinctNames(many);
    // All 2000 share one file name, so none may be left out of the answer.
    ASSERT_EQ(names.size(), many.size());
    std::set<std::string> unique;
    for (const auto& [place, name] : names) unique.insert(name);
    EXPECT_EQ(unique.size(), many.size());
    EXPECT_EQ(names.at(41), "1/1/DSC.JPG");
}

}  // namespace
