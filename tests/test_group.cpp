// The tab group: its record in the file, the rules for the selected tab
// and picture, the duplicate-name test, inserting, removing, counting, and
// damaged records.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "group/group.h"
#include "platform/objects/bagmngr.h"
#include "platform/objects/can.h"
#include "platform/objects/groupbase.h"
#include "platform/objects/item.h"
#include "platform/objects/strdict.h"
#include "platform/objects/tab.h"
#include "platform/print/printer.h"
#include "platform/system/istream.h"
#include "platform/system/winapi.h"
#include "support/temp_dir.h"

namespace {

// Builds tab groups from short specs, writes them between a bag manager and a dictionary, reads
// them back and compares both sides as text. Further tests pin the bytes of the group record, cut
// or spoil it, and try the group's operations in memory. A group takes over the tabs inserted into
// it, and a tab the pictures appended to it, until they are removed. Pictures refer to the
// dictionary and bag manager they were made with, so these stores are declared before a group and
// outlive it.
constexpr HWND kWindow = 7;

// Holds plain pointers and copies no text: the strings have to live until makeTab() has built the
// picture from them.
struct PictureSpec {
    const char* path;
    const char* caption;
    const char* keywords;
};

struct TabSpec {
    const char* name;
    std::vector<PictureSpec> pictures;
    bool selected = false;
    int current = -1;  // index of the current picture, -1: none
};

// One album's stores with a group built from specs.
struct Stores {
    // The order of the members matters: the dictionary is given the address of `ok`, and the bag
    // manager that of the dictionary. Destruction runs the other way round.
    int ok = 0;
    TStrDict dict{&ok, 0};
    TBagMngr bags{nullptr, &dict};
};

// The tab comes from new and belongs to the caller until a group takes it. An index in `current`
// that matches no picture, such as -1, leaves the tab without a current one.
TTab* makeTab(Stores& s, const TabSpec& spec) {
    auto* tab = new TTab(kWindow, spec.name, &s.dict, &s.bags);
    tab->setSelected(spec.selected ? 1 : 0);
    for (std::size_t i = 0; i < spec.pictures.size(); ++i) {
        const PictureSpec& p = spec.pictures[i];
        auto* item = new TItem(kWindow, p.path, p.caption, p.keywords, &s.dict, &s.bags, tab);
        tab->getCan()->append(item);
        if (static_cast<int>(i) == spec.current) tab->setCurrentItem(item);
    }
    return tab;
}

void fill(TGroup& group, Stores& s, const std::vector<TabSpec>& specs) {
    for (const TabSpec& spec : specs) {
        // The third argument 0 turns the duplicate-name check off, so specs may repeat a name. 1
        // means that the group took the tab.
        ASSERT_EQ(group.insert(makeTab(s, spec), nullptr, 0, nullptr), 1);
    }
}

// Writes the sections a group needs around it, as an album file holds
// them: bag manager, group record, dictionary. Returns where the group
// record starts and ends.
struct Written {
    // Both are offsets from the start of the file: groupStart is the first byte of the record,
    // groupEnd the first byte behind it. The cut test walks from one to the other.
    std::uint64_t groupStart = 0;
    std::uint64_t groupEnd = 0;
};
Written writeFile(const std::string& path, TGroup& group, TStrDict& dict, TBagMngr& bags) {
    Written at;
    IStream out;
    out.open(path.c_str(), kOpenCreate);
    EXPECT_EQ(out.fail(), 0);
    // Bag manager and dictionary answer non-zero for success, the group answers 0. No album header
    // is written, so a reader starts with the bag manager at offset 0. EXPECT is used because an
    // ASSERT cannot leave a function that returns a value.
    EXPECT_NE(bags.write(out), 0);
    at.groupStart = out.tell();
    EXPECT_EQ(group.write(out), 0);
    at.groupEnd = out.tell();
    std::uint32_t position = 0;
    EXPECT_NE(dict.write(out, position), 0);
    out.close();
    EXPECT_EQ(out.fail(), 0);
    return at;
}

// An album's stores and group read back from a file; the stream stays open
// because the dictionary reads its texts from it when asked.
struct ReadBack {
    IStream in;
    Stores s;
    std::unique_ptr<TBagMngr> bags;
    std::unique_ptr<TGroup> group;
    explicit ReadBack(const std::string& path) {
        in.open(path.c_str(), kOpenReadOnly);
        // Read in the order of the file. Bag manager and group keep to s.dict although it is still
        // empty, and its texts can be asked for only after the read() below. The group uses this
        // bag manager, not the one inside `s`.
        bags = std::make_unique<TBagMngr>(in, nullptr, &s.dict);
        group = std::make_unique<TGroup>(in, kWindow, 3, &s.dict, bags.get());
        if (!in.bad()) s.dict.read(in);
    }
    ~ReadBack() {
        group.reset();  // pictures go before the stores they refer to
    }
};

TTab* tabAt(TGroup& group, int i) {
    // The cast is not checked; it holds because insert() refuses what is not a tab.
    return static_cast<TTab*>(group.getCan()->at(i));
}

// Everything a group holds, as text: equal texts mean equal groups.
std::string describe(TGroup& group) {
    std::string out = std::string(group.getName()) + "|" + std::to_string(group.getTag()) + "\n";
    char buffer[kPathCapacity];
    for (int t = 0; t < group.getCan()->count(); ++t) {
        TTab* tab = tabAt(group, t);
        tab->getName(buffer, sizeof buffer);
        // Each text is copied into `out` before the next getter overwrites the shared buffer; two
        // getters in one expression would not be sure of that.
        out += std::string("tab ") + buffer + " selected=" + std::to_string(tab->isSelected()) +
               " id=" + std::to_string(tab->getId());
        CAN* pictures = tab->getCan();
        // The current picture is given by its place in the tab, since addresses differ between a
        // group and its copy read from a file.
        out += " current=" + std::to_string(pictures->indexOf(tab->getCurrentItem())) + "\n";
        for (int p = 0; p < pictures->count(); ++p) {
            auto* item = static_cast<TItem*>(pictures->at(p));
            out += "  " + std::string(item->getFileName(buffer, sizeof buffer));
            out += " | " + std::string(item->getCaption(buffer, sizeof buffer));
            out += " | " + std::string(item->getKeywords(buffer, sizeof buffer));
            out += item->getOwner() == tab ? "" : " (wrong owner)";
            out += "\n";
        }
    }
    return out;
}

// Chosen for its edge cases: one file name in two folders, a path with backslashes, empty caption
// and keywords, a tab without pictures, and letters outside ASCII. It holds 3 + 0 + 1 = 4
// pictures.
const std::vector<TabSpec> kAlbum = {
    {"Holidays",
     {{"/photos/2019/beach.jpg", "Sea at dawn", "blue, summer"},
      {"/photos/2020/beach.jpg", "Sea again", "summer"},
      {"C:\\PICS\\CAT.BMP", "", ""}},
     false,
     1},
    {"Family", {}, true},
    {"Über Öl", {{"/photos/2019/öl.png", "Öl auf Leinwand", "kunst"}}, false, 0},
};

TEST(GroupFile, WrittenToAFileAndReadBackEqual) {
    TempDir dir("group");
    Stores s;
    TGroup group("Arrangements", -2, nullptr, kWindow);
    fill(group, s, kAlbum);
    const std::string path = dir.file("album.alb");
    writeFile(path, group, s.dict, s.bags);

    ReadBack back(path);
    ASSERT_EQ(back.in.bad(), 0);
    EXPECT_EQ(back.s.dict.hasFailed(), 0);
    EXPECT_EQ(describe(*back.group), describe(group));
    EXPECT_EQ(back.group->getTag(), -2);
    EXPECT_EQ(back.group->getHwnd(), kWindow);
    EXPECT_EQ(back.group->getCallback(), nullptr);
    EXPECT_EQ(back.group->getNumberItems(nullptr), 4);
    // "Family", at index 1, is the only tab marked as selected. Two tabs have a current picture,
    // "Holidays" and "Über Öl", and the one of the first tab wins.
    EXPECT_EQ(back.group->getSelTab(), tabAt(*back.group, 1));
    EXPECT_EQ(back.group->getSelItem(), tabAt(*back.group, 0)->getCan()->at(1));

    // Same file name in two folders: two pictures, two keys.
    CAN* holidays = tabAt(*back.group, 0)->getCan();
    EXPECT_NE(static_cast<TItem*>(holidays->at(0))->getKey(),
              static_cast<TItem*>(holidays->at(1))->getKey());

    // Written again from what was read, the record is the same.
    const std::string again = dir.file("again.alb");
    // A second file is needed: the dictionary still fetches texts from the first, which must not
    // be overwritten while it is open.
    writeFile(again, *back.group, back.s.dict, *back.bags);
    ReadBack twice(again);
    ASSERT_EQ(twice.in.bad(), 0);
    EXPECT_EQ(describe(*twice.group), describe(group));
}

// The bytes a writer puts into a fresh file.
template <typename Writer>
std::string bytesOf(const TempDir& dir, const std::string& name, Writer write) {
    const std::string path = dir.file(name);
    IStream out;
    out.open(path.c_str(), kOpenCreate);
    // The writer's own answer is dropped; a failure shows in the stream's state after closing,
    // which the check below reads.
    write(out);
    out.close();
    EXPECT_EQ(out.fail(), 0);
    return TempDir::readFile(path);
}

TEST(GroupFile, RecordOfANewAlbumsGroupByteForByte) {
    TempDir dir("group");
    TGroup group("Arrangements", 0, nullptr, kWindow);
    const std::string record = bytesOf(dir, "group", [&](IStream& s) { group.write(s); });
    // Base part and container are taken from their own writers, so this test pins only the group's
    // own bytes and the order of the three parts.
    const std::string base = bytesOf(dir, "base", [](IStream& s) { TGroupBase(0).write(s); });
    const std::string tabs = bytesOf(dir, "can", [](IStream& s) { CAN(48).write(s); });

    // The length counts the closing NUL: 12 letters and one more make 13, or 0D 00. The lengths
    // passed to std::string are needed, as the strings hold NUL bytes and would end at the first.
    const std::string own = std::string("\x0D\x00", 2) + "Arrangements" + std::string(1, '\0') +
                            std::string("\x00\x00", 2);
    EXPECT_EQ(record, base + own + tabs);
}

TEST(GroupFile, TagIsWrittenAsSigned16BitLittleEndian) {
    TempDir dir("group");
    TGroup group("A", -2, nullptr, kWindow);
    const std::string record = bytesOf(dir, "group", [&](IStream& s) { group.write(s); });
    const std::string base = bytesOf(dir, "base", [](IStream& s) { TGroupBase(0).write(s); });
    ASSERT_GE(record.size(), base.size() + 6);
    // Length 2 for "A" and its NUL, the name, then -2 as 0xFFFE, low byte first: six bytes in all.
    // The literal is split because a hex escape takes in every hex digit that follows, so "\x00A"
    // would be the single byte 0x0A.
    EXPECT_EQ(record.substr(base.size(), 6), std::string("\x02\x00"
                                                         "A\x00"
                                                         "\xFE\xFF",
                                                         6));
}

TEST(GroupFile, WriteOnAFailedStreamWritesNothing) {
    TempDir dir("group");
    TGroup group("Arrangements", 0, nullptr, kWindow);
    const std::string path = dir.file("failed");
    IStream out;
    out.open(path.c_str(), kOpenCreate);
    out.setFailed();
    EXPECT_NE(group.write(out), 0);
    out.close();
    // Opening has created the file, so its size can be asked for; 0 shows that not even the base
    // part got out.
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

TEST(GroupFile, SelectedTabIsTheLaterAndSelectedItemTheFirstCurrentPicture) {
    TempDir dir("group");
    Stores s;
    TGroup group("Arrangements", 0, nullptr, kWindow);
    fill(group, s,
         {{"First", {{"/a/1.jpg", "", ""}}, true, -1},
          {"Second", {{"/a/2.jpg", "", ""}, {"/a/3.jpg", "", ""}}, false, 1},
          {"Third", {{"/a/4.jpg", "", ""}}, true, 0}});
    const std::string path = dir.file("album.alb");
    writeFile(path, group, s.dict, s.bags);

    ReadBack back(path);
    ASSERT_EQ(back.in.bad(), 0);
    // "First" and "Third" are both marked as selected, and the later one counts. For the picture
    // it is the other way round: "Second" and "Third" have a current one, and the earlier tab
    // gives it.
    EXPECT_EQ(back.group->getSelTab(), tabAt(*back.group, 2));
    EXPECT_EQ(back.group->getSelItem(), tabAt(*back.group, 1)->getCan()->at(1));

    // Nothing was read into a new group.
    TGroup fresh("Arrangements", 0, nullptr, kWindow);
    EXPECT_EQ(fresh.getSelTab(), nullptr);
    EXPECT_EQ(fresh.getSelItem(), nullptr);
    EXPECT_EQ(fresh.getNumberItems(nullptr), 0);

    // Once their tabs leave the group, both are forgotten.
    TTab* second = tabAt(*back.group, 1);
    TTab* third = tabAt(*back.group, 2);
    back.group->remove(second);
    back.group->remove(third);
    // The group does not fall back on "First", although that tab is still in it and was marked as
    // selected in the file.
    EXPECT_EQ(back.group->getSelTab(), nullptr);
    EXPECT_EQ(back.group->getSelItem(), nullptr);
    // Removed tabs have to be deleted while `back` still exists, because their pictures refer to
    // its stores.
    delete second;
    delete third;
}

TEST(Group, LongNamesAreCutOnACharacterBoundary) {
    // A name keeps at most 19 bytes, which with the NUL makes 20: "a" to "s" stay. In the next
    // case 18 letters and a two-byte letter would make 20 bytes, so the whole letter goes, not
    // half of it.
    TGroup ascii("abcdefghijklmnopqrstuvwxyz", 0, nullptr, kWindow);
    EXPECT_STREQ(ascii.getName(), "abcdefghijklmnopqrs");
    // 18 letters and a two-byte letter: the two-byte letter does not fit.
    TGroup wide("aaaaaaaaaaaaaaaaaa\xC3\xA9", 0, nullptr, kWindow);
    EXPECT_STREQ(wide.getName(), "aaaaaaaaaaaaaaaaaa");
    TGroup none(nullptr, 0, nullptr, kWindow);
    EXPECT_STREQ(none.getName(), "");
    EXPECT_NE(none.getCan(), nullptr);
}

class GroupOps : public ::testing::Test {
protected:
    // The returned tab belongs to the group; a test that removes it has to delete it.
    TTab* add(const char* name, int pictures = 0) {
        TabSpec spec{name, {}};
        // All paths are stored before the first c_str() is taken: a growing vector moves its
        // strings, which can leave earlier pointers dangling.
        for (int i = 0; i < pictures; ++i) {
            paths.push_back("/p/" + std::string(name) + std::to_string(i) + ".jpg");
        }
        for (int i = 0; i < pictures; ++i) {
            // The paths of this tab are the last ones in the vector. After add("First", 2), the
            // call add("Second", 3) leaves 5 paths, and 5 - 3 + 0 = 2 is the index of its first.
            spec.pictures.push_back({paths[paths.size() - pictures + i].c_str(), "", ""});
        }
        TTab* tab = makeTab(s, spec);
        EXPECT_EQ(group.insert(tab, nullptr, 0, nullptr), 1);
        return tab;
    }
    std::string names() {
        std::string out;
        char buffer[TTab::kNameSize];
        for (int i = 0; i < group.getCan()->count(); ++i) {
            if (!out.empty()) out += ",";
            out += tabAt(group, i)->getName(buffer, sizeof buffer);
        }
        return out;
    }

    std::vector<std::string> paths;
    Stores s;
    TGroup group{"Arrangements", 0, nullptr, kWindow};
};

TEST_F(GroupOps, DuplicateCategoryIgnoresLetterCase) {
    add("Found");
    add("Holidays");
    add("Über Öl");
    struct Case {
        const char* name;
        int dup;
    } cases[] = {
        {"found", 1},   {"FOUND", 1},     {"Found", 1},  {"hOLIDAYS", 1},
        {"Holiday", 0}, {"Holidays ", 0}, {"", 0},       {"über öl", 1},
        {"ÜBER ÖL", 1}, {"Über Ol", 0},   {"Found2", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(group.isDupCategory(c.name), c.dup) << c.name;
    EXPECT_EQ(group.isDupCategory(nullptr), 0);
    // A name longer than any buffer the test works in is still answered.
    EXPECT_EQ(group.isDupCategory(std::string(500, 'x').c_str()), 0);
}

// The test stops at the first differing character; it must still agree
// with upper-casing both names whole and comparing them, also on names
// that are not well-formed UTF-8.
TEST_F(GroupOps, DuplicateTestAgreesWithUpperCasingWholeNames) {
    // Among the pieces are halves of characters: a lone lead byte, a lone continuation byte and a
    // three-byte letter cut short. Joined by chance, C3 and A4 make a whole "ä" again. C4 B1 is
    // the dotless i, whose upper-case form in Unicode is the one-byte I.
    const char* pieces[] = {"a",        "A",        "z",        "1",        " ", "\xC3\xA4",
                            "\xC3\x84", "\xC3\xA9", "\xC3\x89", "\xC4\xB1", "I", "i",
                            "\xC3\x9F", "\xC3",     "\xA4",     "\xE2\x82"};
    // With a fixed seed the names are the same in every run. The remainder is used instead of a
    // distribution, whose results may differ between standard libraries.
    std::mt19937 random(12345);
    auto make = [&] {
        std::string name;
        const int n = 1 + static_cast<int>(random() % 5);
        for (int i = 0; i < n; ++i) name += pieces[random() % std::size(pieces)];
        return name;
    };
    int equal = 0;
    for (int round = 0; round < 3000; ++round) {
        const std::string tabName = make();
        // Every third round starts from the tab's own name, 1000 of the 3000, because two random
        // names would seldom be equal.
        std::string given = round % 3 == 0 ? tabName : make();
        if (round % 3 == 0) {
            // The same name in other letters where it has any.
            for (char& c : given) c = static_cast<char>(random() % 2 ? std::toupper(c) : c);
        }
        // A new group for each round, so the answer depends on this one tab and not on names of
        // earlier rounds.
        TGroup one("One", 0, nullptr, kWindow);
        ASSERT_EQ(
            one.insert(new TTab(kWindow, tabName.c_str(), &s.dict, &s.bags), nullptr, 0, nullptr),
            1);
        // AnsiUpper works in place, so it is given copies; the failure message needs both names as
        // they were.
        std::string a = tabName, b = given;
        AnsiUpper(a.data());
        AnsiUpper(b.data());
        const int expected = lstrcmp(a.c_str(), b.c_str()) == 0 ? 1 : 0;
        equal += expected;
        ASSERT_EQ(one.isDupCategory(given.c_str()), expected)
            << "tab \"" << tabName << "\" given \"" << given << "\"";
    }
    EXPECT_GT(equal, 500);  // both answers were well exercised
}

TEST_F(GroupOps, InsertRefusesATakenNameOnlyWhenAsked) {
    add("Holidays");
    auto* upper = new TTab(kWindow, "HOLIDAYS", &s.dict, &s.bags);
    // A refused tab stays with the caller and unchanged, so the same object can be inserted again
    // two lines below.
    EXPECT_EQ(group.insert(upper, nullptr, 1, nullptr), 0);
    EXPECT_EQ(names(), "Holidays");
    EXPECT_EQ(group.insert(upper, nullptr, 0, nullptr), 1);
    EXPECT_EQ(names(), "Holidays,HOLIDAYS");

    // Before a tab, or at the end.
    auto* art = new TTab(kWindow, "Art", &s.dict, &s.bags);
    EXPECT_EQ(group.insert(art, tabAt(group, 0), 1, nullptr), 1);
    EXPECT_EQ(names(), "Art,Holidays,HOLIDAYS");

    // The same tab twice, or a thing that is no tab, would be destroyed
    // twice or written wrongly: refused.
    EXPECT_EQ(group.insert(art, nullptr, 0, nullptr), 0);
    // This picture lives on the stack, so a group that took it would later destroy what it does
    // not own.
    TItem picture(kWindow, "/p/x.jpg", "", "", &s.dict, &s.bags);
    EXPECT_EQ(group.insert(&picture, nullptr, 0, nullptr), 0);
    EXPECT_EQ(group.insert(nullptr, nullptr, 0, nullptr), 0);
    EXPECT_EQ(names(), "Art,Holidays,HOLIDAYS");
}

TEST_F(GroupOps, RemoveAnswersTheFollowingTabThenTheFirstThenNull) {
    TTab* a = add("A");
    TTab* b = add("B");
    TTab* c = add("C");
    EXPECT_EQ(group.remove(b), c);
    EXPECT_EQ(names(), "A,C");
    EXPECT_EQ(group.remove(c), a);  // the last: the first follows
    EXPECT_EQ(group.remove(a), nullptr);
    EXPECT_EQ(group.getCan()->count(), 0);
    // Removed tabs are the caller's.
    delete a;
    delete b;
    delete c;
}

TEST_F(GroupOps, NumberOfItemsBeforeATab) {
    TTab* first = add("First", 2);
    TTab* second = add("Second", 3);
    TTab* third = add("Third", 0);
    TTab* fourth = add("Fourth", 4);
    EXPECT_EQ(group.getNumberItems(nullptr), 9);
    // The answer is the sum of the tabs in front: 0, then 2, then 2 + 3 = 5. "Third" is empty and
    // adds nothing, so "Fourth" gets 5 as well.
    EXPECT_EQ(group.getNumberItems(first), 0);
    EXPECT_EQ(group.getNumberItems(second), 2);
    EXPECT_EQ(group.getNumberItems(third), 5);
    EXPECT_EQ(group.getNumberItems(fourth), 5);
    TTab stranger(kWindow, "Stranger", &s.dict, &s.bags);
    // A tab that is not in the group never ends the count, so the answer is the same total as for
    // null.
    EXPECT_EQ(group.getNumberItems(&stranger), 9);
}

TEST_F(GroupOps, InvalidateReachesTheContainer) {
    add("A");
    const int before = group.getCan()->invalidations();
    group.invalidate(kWindow, 1, 4);
    EXPECT_EQ(group.getCan()->invalidations(), before + 1);
}

TEST_F(GroupOps, CommonTableOfAGroup) {
    add("A", 2);
    // Held through the base class, so the calls below also show what is reached through its common
    // interface.
    TGroupBase* base = new TGroup("Other", 0, nullptr, kWindow);
    static_cast<TGroup*>(base)->insert(makeTab(s, {"B", {{"/q/1.jpg", "", ""}}}), nullptr, 0,
                                       nullptr);
    EXPECT_EQ(base->getKind(), kKindGroup);
    EXPECT_EQ(base->getParentThing(), nullptr);
    EXPECT_EQ(base->isShown(), 0);
    EXPECT_EQ(base->getStyle(), 0);
    int counter = 0;
    TPrintWork work;
    EXPECT_EQ(base->printImages(nullptr, 0, 1, 0, nullptr, counter, nullptr, 0, work), 0);
    EXPECT_EQ(base->printTOCLine(nullptr, 0, 1, nullptr), 0);
    base->freeResources();
    // Freeing resources must not cost the group its contents: the one picture is still counted.
    EXPECT_EQ(static_cast<TGroup*>(base)->getNumberItems(nullptr), 1);
    delete base;  // through the base: its tabs and pictures go too (leak check)
}

// A damaged or cut group record: the reader fails cleanly and leaves a
// group that is safe to use and destroy.
struct Damage {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* what;
    std::string ownPart;  // the bytes after the base part
};

class GroupDamage : public ::testing::TestWithParam<Damage> {};

TEST_P(GroupDamage, IsRefused) {
    TempDir dir("group");
    // The base part is whole in each case, so the reader gets as far as the group's own bytes
    // before it meets the damage.
    const std::string base = bytesOf(dir, "base", [](IStream& s) { TGroupBase(0).write(s); });
    const std::string path = dir.writeFile("damaged", base + GetParam().ownPart);
    IStream in;
    in.open(path.c_str(), kOpenReadOnly);
    Stores s;
    TGroup group(in, kWindow, 0, &s.dict, &s.bags);
    EXPECT_NE(in.bad(), 0);
    // The group has its container even after a failed read, so callers need not test for null; it
    // is empty in all these cases.
    ASSERT_NE(group.getCan(), nullptr);
    EXPECT_EQ(group.getCan()->count(), 0);
    EXPECT_EQ(group.getNumberItems(nullptr), 0);
    EXPECT_EQ(group.getSelTab(), nullptr);
}

std::string u16(unsigned v) {
    // Low byte first, as in the file: u16(21) is 15 00. Values above 0xFFFF do not fit.
    return std::string{char(v & 0xFF), char(v >> 8)};
}
// The record of a container announcing `count` elements, as CAN writes it.
std::string tabsRecord(int count) {
    // The table below calls this while the tests are being registered, outside any test body, so
    // it makes a folder of its own.
    TempDir dir("group");
    // The things stay owned by this vector, while the container gets plain pointers; declared
    // first, they outlive it.
    std::vector<std::unique_ptr<WNDTHING>> things;
    CAN can(48);
    for (int i = 0; i < count; ++i) {
        things.push_back(std::make_unique<WNDTHING>(kWindow, nullptr, nullptr));
        can.append(things.back().get());
    }
    return bytesOf(dir, "can", [&](IStream& s) { can.write(s); });
}
std::string emptyTabs() {
    return tabsRecord(0);
}

// A stored length counts the NUL and may be 1 to 20, so 0 and 21 lie just outside. Where only the
// name is wrong, a valid tag and container follow, so nothing else can cause the refusal. The last
// case announces five tabs and then ends.
INSTANTIATE_TEST_SUITE_P(
    Table, GroupDamage,
    ::testing::Values(Damage{"NameLengthZero", u16(0) + u16(0) + emptyTabs()},
                      Damage{"NameLength21", u16(21) + std::string(20, 'a') + std::string(1, '\0') +
                                                 u16(0) + emptyTabs()},
                      Damage{"NameLengthHuge", u16(0xFFFF) + std::string(64, 'a')},
                      Damage{"NameLongerThanTheFile", u16(13) + "Arrange"},
                      Damage{"NameWithoutNul", u16(3) + "abc" + u16(0) + emptyTabs()},
                      Damage{"NoLength", std::string(1, '\x05')},
                      Damage{"NoTag", u16(2) + std::string("A\0", 2)},
                      Damage{"HalfATag", u16(2) + std::string("A\0", 2) + std::string(1, '\0')},
                      Damage{"NoContainer", u16(2) + std::string("A\0", 2) + u16(0)},
                      Damage{"MoreTabsThanTheFileHolds",
                             u16(2) + std::string("A\0", 2) + u16(0) + tabsRecord(5)}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(GroupFile, EveryCutOfARecordFailsCleanly) {
    TempDir dir("group");
    Stores s;
    TGroup group("Arrangements", 0, nullptr, kWindow);
    fill(group, s, kAlbum);
    const std::string path = dir.file("album.alb");
    const Written at = writeFile(path, group, s.dict, s.bags);
    const std::string whole = TempDir::readFile(path);

    // The first cut leaves no byte of the group record, the last lacks only its final one. Each
    // file also ends before the dictionary, but the failure has to show without it being read.
    for (std::uint64_t cut = at.groupStart; cut < at.groupEnd; ++cut) {
        const std::string part = dir.writeFile("cut", whole.substr(0, cut));
        IStream in;
        in.open(part.c_str(), kOpenReadOnly);
        // New stores for every cut, so nothing read from a longer or shorter part is carried over.
        Stores r;
        TBagMngr bags(in, nullptr, &r.dict);
        ASSERT_EQ(in.bad(), 0) << "the bag manager section is whole";
        TGroup cutGroup(in, kWindow, 0, &r.dict, &bags);
        EXPECT_NE(in.bad(), 0) << "cut at " << cut;
        ASSERT_NE(cutGroup.getCan(), nullptr);
        // Only whole tabs are kept.
        EXPECT_LE(cutGroup.getCan()->count(), 2) << "cut at " << cut;
    }
}

}  // namespace
