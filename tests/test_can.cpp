// The ordered container: operations, the cached positions behind O(1)
// walks, elements standing in two containers, destruction, its record and
// the deep copy of another album's tabs.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/objects/bagmngr.h"
#include "platform/objects/can.h"
#include "platform/objects/item.h"
#include "platform/objects/strdict.h"
#include "platform/objects/tab.h"
#include "platform/objects/wndthing.h"
#include "platform/print/metrdlg.h"
#include "platform/system/istream.h"
#include "support/temp_dir.h"

namespace {

// A thing that counts its destructions and is known by a letter.
int destroyed = 0;
// The destructor counts into the one global destroyed, so a Probe that dies in another test moves
// the count too. A test that reads the count has to set it to zero first.
class Probe : public WNDTHING {
public:
    explicit Probe(char letter) : WNDTHING(0, nullptr, nullptr), letter_(letter) {}
    ~Probe() override { ++destroyed; }
    char letter() const { return letter_; }

private:
    char letter_;
};

// The downcast is unchecked, so each element handed in must be a Probe. Null becomes '-', which
// makes an unexpected null show up in the compared string.
char letterOf(const WNDTHING* t) {
    return t == nullptr ? '-' : static_cast<const Probe*>(t)->letter();
}

// The container's order, read three ways that must agree: at(), the cursor
// walk and nextAfter.
std::string order(CAN& can) {
    std::string byAt, byCursor, byNext;
    for (int i = 0; i < can.count(); ++i) byAt += letterOf(can.at(i));
    // This walk uses the container's own cursor and runs it to the end, so order() must not be
    // called in the middle of a first()/next() walk that is to go on.
    for (WNDTHING* t = can.first(); t != nullptr; t = can.next()) byCursor += letterOf(t);
    for (WNDTHING* t = can.at(0); t != nullptr; t = can.nextAfter(t)) byNext += letterOf(t);
    EXPECT_EQ(byAt, byCursor);
    EXPECT_EQ(byAt, byNext);
    // indexOf has to undo at(). That can hold only while no element stands in the container twice.
    for (int i = 0; i < can.count(); ++i) EXPECT_EQ(can.indexOf(can.at(i)), i);
    return byAt;
}

// Hands out one Probe per letter, made at its first use. A letter that was never put into the
// container, such as 'z', thus gives a live element that is absent from it. The pool owns its
// probes: a container filled from it must not be flushed, as both would delete them. Each test
// declares the pool before the container, so the container is destroyed first.
struct Pool {
    std::vector<Probe*> all;
    Probe* operator[](char c) {
        for (Probe* p : all)
            if (p->letter() == c) return p;
        all.push_back(new Probe(c));
        return all.back();
    }
    ~Pool() {
        for (Probe* p : all) delete p;
    }
};

struct OpCase {
    const char* name;
    const char* ops;  // a: append x; i: insert x before y; d: detach x; x: exchange x y
    const char* expected;
};

// Each case starts from "abcd". Ops are triples: op, x, y ('.' = null).
const OpCase kOps[] = {
    {"append", "ae.", "abcde"},
    {"insert before first", "iea", "eabcd"},
    {"insert before middle", "iec", "abecd"},
    {"insert before null goes last", "ie.", "abcde"},
    {"insert before an absent one goes last", "iez", "abcde"},
    {"detach first", "da.", "bcd"},
    {"detach last", "dd.", "abc"},
    {"detach middle twice", "db.dc.", "ad"},
    {"exchange neighbours", "xab", "bacd"},
    {"exchange ends", "xad", "dbca"},
    {"exchange with itself", "xbb", "abcd"},
    {"exchange with an absent one", "xaz", "abcd"},
    {"insert then exchange then detach", "ieaxedda.", "dbce"},
    {"detach then reinsert before", "dd.ida", "dabc"},
};

class CanOps : public ::testing::TestWithParam<OpCase> {};

TEST_P(CanOps, GivesTheExpectedOrder) {
    const OpCase& c = GetParam();
    Pool pool;
    CAN can;
    for (char l : std::string("abcd")) can.append(pool[l]);
    const std::string ops = c.ops;
    // A triple is read only when all three characters are there. Traced for "ieaxedda.": abcd
    // becomes eabcd by the insert, dabce by the exchange of e and d, and dbce when a is detached.
    for (std::size_t k = 0; k + 2 < ops.size(); k += 3) {
        WNDTHING* x = pool[ops[k + 1]];
        // The dot must not reach the pool, which would make a Probe with that letter instead of
        // giving null.
        WNDTHING* y = ops[k + 2] == '.' ? nullptr : pool[ops[k + 2]];
        switch (ops[k]) {
            case 'a':
                can.append(x);
                break;
            case 'i':
                can.insert(x, y);
                break;
            case 'd':
                // Each detach in the table names an element that is present, so the element itself
                // must come back; an absent one would give null.
                EXPECT_EQ(can.detach(x), x);
                break;
            case 'x':
                can.exchange(0, x, y, 0);
                break;
        }
    }
    EXPECT_EQ(order(can), c.expected);
}

// gtest takes only letters, digits and underscores in these names and wants each name once, so
// "insert before first" becomes insert_before_first. Case names that differ only in punctuation
// would collide.
INSTANTIATE_TEST_SUITE_P(Table, CanOps, ::testing::ValuesIn(kOps), [](const auto& info) {
    std::string n = info.param.name;
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
});

// Asks for what is not there: positions just outside the range, elements never added, and null.
// The closing order() shows that the failed detaches left the one element in place.
TEST(Can, EdgesOfAnEmptyOrMissingElement) {
    Pool pool;
    CAN can;
    EXPECT_EQ(can.first(), nullptr);
    EXPECT_EQ(can.next(), nullptr);
    EXPECT_EQ(can.at(0), nullptr);
    EXPECT_EQ(can.count(), 0);
    can.append(pool['a']);
    EXPECT_EQ(can.at(-1), nullptr);
    EXPECT_EQ(can.at(1), nullptr);
    // Null from nextAfter has three causes here: the last element, an absent element and a null
    // argument. A caller cannot tell them apart by the answer.
    EXPECT_EQ(can.nextAfter(pool['a']), nullptr);
    EXPECT_EQ(can.nextAfter(pool['z']), nullptr);
    EXPECT_EQ(can.nextAfter(nullptr), nullptr);
    EXPECT_EQ(can.detach(pool['z']), nullptr);
    EXPECT_EQ(can.detach(nullptr), nullptr);
    EXPECT_EQ(can.indexOf(pool['z']), -1);
    EXPECT_EQ(order(can), "a");
}

// A long random run of edits checked against a plain vector after every
// step: the cached positions must never give a wrong answer.
TEST(Can, CachedPositionsStayRightThroughRandomEdits) {
    // The fixed seed gives the same edits on every run, so a failure can be repeated.
    std::mt19937 rng(12345);
    std::vector<Probe*> owned;
    for (int i = 0; i < 200; ++i) owned.push_back(new Probe(static_cast<char>('A' + i % 26)));
    std::vector<WNDTHING*> model;
    CAN can;
    // An ASSERT in a lambda leaves only the lambda: after a failed check the loop below goes on
    // editing and may report more failures.
    auto check = [&] {
        ASSERT_EQ(can.count(), static_cast<int>(model.size()));
        for (std::size_t i = 0; i < model.size(); ++i) {
            ASSERT_EQ(can.at(static_cast<int>(i)), model[i]);
            ASSERT_EQ(can.nextAfter(model[i]), i + 1 < model.size() ? model[i + 1] : nullptr);
            ASSERT_EQ(can.indexOf(model[i]), static_cast<int>(i));
        }
    };
    for (int step = 0; step < 3000; ++step) {
        WNDTHING* e = owned[rng() % owned.size()];
        auto at = std::find(model.begin(), model.end(), e);
        const int op = static_cast<int>(rng() % 4);
        // An absent element is always added and a present one is detached half of the time. With
        // 200 elements the size settles where (200 - n) / 200 equals n / 400, near 133, so edits
        // meet a well-filled container.
        if (at == model.end()) {
            // The test for an empty model also keeps the modulo in the other branch from dividing
            // by zero.
            if (op < 2 || model.empty()) {
                can.append(e);
                model.push_back(e);
            } else {
                WNDTHING* before = model[rng() % model.size()];
                can.insert(e, before);
                model.insert(std::find(model.begin(), model.end(), before), e);
            }
        } else if (op < 2) {
            EXPECT_EQ(can.detach(e), e);
            model.erase(at);
        } else {
            // The draw may give e itself. The exchange must then change nothing, just as iter_swap
            // on one position does.
            WNDTHING* other = model[rng() % model.size()];
            can.exchange(0, e, other, 1);
            std::iter_swap(at, std::find(model.begin(), model.end(), other));
        }
        // Between the full checks several edits follow each other, so they also meet cached
        // positions that no complete walk has just renewed.
        if (step % 7 == 0) check();
        // A lookup of the element just touched, right after the edit.
        if (!model.empty()) {
            EXPECT_EQ(can.indexOf(model.back()), int(model.size()) - 1);
        }
    }
    check();
    for (Probe* p : owned) delete p;
}

// The same probes stand at different places in the two containers: c has index 2 in the album and
// 1 in the print list. A position remembered for one container must not answer for the other.
TEST(Can, AnElementInTwoContainersIsFoundInBoth) {
    Pool pool;
    CAN album, printList;
    for (char l : std::string("abcdef")) album.append(pool[l]);
    // The host's list holds some of the same elements, in another order.
    for (char l : std::string("eca")) printList.append(pool[l]);
    EXPECT_EQ(order(album), "abcdef");
    EXPECT_EQ(order(printList), "eca");
    // These two edits shift the positions in opposite directions: c goes to index 3 in the album
    // and to 0 in the print list.
    album.insert(pool['x'], pool['a']);
    printList.detach(pool['e']);
    EXPECT_EQ(album.nextAfter(pool['c']), pool['d']);
    EXPECT_EQ(printList.nextAfter(pool['c']), pool['a']);
    EXPECT_EQ(album.nextAfter(pool['a']), pool['b']);
    EXPECT_EQ(printList.nextAfter(pool['a']), nullptr);
    EXPECT_EQ(order(album), "xabcdef");
    EXPECT_EQ(order(printList), "ca");
}

TEST(Can, CursorWalkSurvivesDetachingTheCurrentElement) {
    Pool pool;
    CAN can;
    for (char l : std::string("abcde")) can.append(pool[l]);
    std::string seen;
    for (WNDTHING* t = can.first(); t != nullptr; t = can.next()) {
        seen += letterOf(t);
        // b and c go one after the other, each while it is the current element, and next() must
        // still reach the element behind it.
        if (letterOf(t) == 'b' || letterOf(t) == 'c') can.detach(t);
    }
    EXPECT_EQ(seen, "abcde");
    EXPECT_EQ(order(can), "ade");
    // An insert in front of the cursor does not make the walk repeat.
    seen.clear();
    // The container holds ade and the walk stands at d, index 1, when q goes in front and moves d
    // to index 2. A cursor that was a bare index would hand out d a second time.
    for (WNDTHING* t = can.first(); t != nullptr; t = can.next()) {
        seen += letterOf(t);
        if (letterOf(t) == 'd') can.insert(pool['q'], pool['a']);
    }
    EXPECT_EQ(seen, "ade");
}

TEST(Can, DestructionLeavesElementsAliveFlushAndDestroyAndFreeDoNot) {
    destroyed = 0;
    // These two live on the stack, so a container that deleted its elements when destroyed would
    // free memory that was never on the heap. They die only after the last count is read.
    Probe a('a'), b('b');
    {
        CAN can;
        can.append(&a);
        can.append(&b);
    }
    EXPECT_EQ(destroyed, 0);

    CAN can;
    can.append(new Probe('x'));
    can.append(new Probe('y'));
    can.flush();
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(can.count(), 0);
    EXPECT_EQ(can.first(), nullptr);

    auto* heap = new CAN;
    for (int i = 0; i < 3; ++i) heap->append(new Probe('z'));
    CAN::destroyAndFree(heap);
    // The count runs on from the flush above: 2 and 3 more make 5.
    EXPECT_EQ(destroyed, 5);
    CAN::destroyAndFree(nullptr);
}

TEST(Can, InvalidateIsRecorded) {
    CAN can;
    // Each call counts, whatever its arguments; the one with zeros does too.
    can.invalidate(7, 1, 3);
    can.invalidate(7, 0, 0);
    EXPECT_EQ(can.invalidations(), 2);
}

// The record: the count read back, and damaged records refused.
struct RecordCase {
    const char* name;
    int count;       // written
    int extraBytes;  // bytes of element data after the record
    int cut;         // bytes of the file kept (-1: all)
    int flipByte;    // byte of the record to corrupt (-1: none)
    bool readable;
};

class CanRecord : public ::testing::TestWithParam<RecordCase> {};

// Writes a good record, damages the file's bytes outside the stream and reads it back. The reading
// constructor makes no elements: count() stays 0 and the number from the record waits in
// readCount().
TEST_P(CanRecord, ReadsTheCountOrFails) {
    const RecordCase& c = GetParam();
    TempDir dir("can");
    const std::string path = dir.file("record");
    {
        IStream out;
        out.open(path.c_str(), kOpenCreate);
        CAN can;
        std::vector<Probe> probes;
        probes.reserve(c.count);
        for (int i = 0; i < c.count; ++i) probes.emplace_back('p');
        // Pointers are taken only once all the probes are made, since a vector that grows would
        // move them.
        for (Probe& p : probes) can.append(&p);
        EXPECT_EQ(can.write(out), 0);
        std::string filler(std::size_t(c.extraBytes), '\0');
        if (!filler.empty()) out.write(filler.data(), filler.size());
        out.close();
        ASSERT_EQ(out.fail(), 0);
    }
    std::string bytes = TempDir::readFile(path);
    if (c.cut >= 0) bytes.resize(std::size_t(c.cut));
    if (c.flipByte >= 0) bytes[std::size_t(c.flipByte)] ^= 0x40;
    dir.writeFile("record", bytes);

    IStream in;
    in.open(path.c_str(), kOpenReadOnly);
    CAN read(in, 48);
    EXPECT_EQ(in.bad() == 0, c.readable);
    EXPECT_EQ(read.count(), 0);
    if (c.readable) {
        EXPECT_EQ(read.readCount(), c.count);
        // The stream is left right behind the record of six bytes, where the element data begins.
        EXPECT_EQ(in.tell(), 6u);
        read.clearReadCount();
        EXPECT_EQ(read.readCount(), 0);
    }
}

// A record passes only with at least 20 bytes behind it for each element counted: three elements
// pass with 60 bytes and fail with 59. A count damaged upwards fails by the same rule, as the 20
// bytes there are enough for one element only.
const RecordCase kRecords[] = {
    {"empty", 0, 0, -1, -1, true},
    {"three with room", 3, 60, -1, -1, true},
    {"three without room", 3, 59, -1, -1, false},
    {"cut in the tag", 0, 0, 1, -1, false},
    {"cut in the count", 2, 40, 4, -1, false},
    {"tag damaged", 1, 20, -1, 0, false},
    {"count damaged upwards", 1, 20, -1, 4, false},
};

INSTANTIATE_TEST_SUITE_P(Table, CanRecord, ::testing::ValuesIn(kRecords), [](const auto& info) {
    std::string n = info.param.name;
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
});

// Sum and number of calls are kept apart, so that three steps of one can be told from one step of
// three.
class CountingMeter : public TMetrDlg {
public:
    void step(int n) override {
        steps += n;
        ++calls;
    }
    int steps = 0;
    int calls = 0;
};

// Copies two tabs into an album with its own dictionary and bags, then checks that the copy does
// not lead back to the source: the objects are new, and owner, dictionary and bags belong to the
// new side, while the texts are equal.
TEST(Can, CopyingConstructorMakesDeepCopiesInTheOtherAlbum) {
    int ok = 0;
    TStrDict srcDict(&ok, 0), dstDict(&ok, 0);
    TBagMngr srcBags(nullptr, &srcDict), dstBags(nullptr, &dstDict);
    CAN tabs;
    auto* beach = new TTab(1, "Beach", &srcDict, &srcBags);
    beach->setSelected(1);
    TItem* current = nullptr;
    // The first and the last picture share the file name a.jpg and differ only in their folder;
    // their copies must still get different keys.
    for (const char* p : {"/pics/a.jpg", "/pics/b.jpg", "/other/a.jpg"}) {
        auto* item = new TItem(1, p, "caption of a", "sea", &srcDict, &srcBags, beach);
        beach->getCan()->append(item);
        current = item;
    }
    // The current picture has to be carried over by its place. A pointer copied as it stands would
    // lead to the item of the source tab.
    beach->setCurrentItem(static_cast<TItem*>(beach->getCan()->at(1)));
    tabs.append(beach);
    tabs.append(new TTab(1, "Empty", &srcDict, &srcBags));
    (void)current;

    CountingMeter meter;
    CAN copy(&tabs, 9, &dstDict, &dstBags, 0, &meter, 48);
    // The three pictures of Beach give three calls that add up to three; the empty tab adds none.
    EXPECT_EQ(meter.steps, 3);
    EXPECT_EQ(meter.calls, 3);
    ASSERT_EQ(copy.count(), 2);
    auto* tab = static_cast<TTab*>(copy.at(0));
    EXPECT_NE(tab, beach);
    char name[80];
    EXPECT_STREQ(tab->getName(name, sizeof name), "Beach");
    EXPECT_EQ(tab->isSelected(), 1);
    EXPECT_EQ(tab->getDict(), &dstDict);
    ASSERT_EQ(tab->getCan()->count(), 3);
    EXPECT_EQ(tab->getCurrentItem(), tab->getCan()->at(1));
    char a[256], b[256];
    for (int i = 0; i < 3; ++i) {
        auto* s = static_cast<TItem*>(beach->getCan()->at(i));
        auto* d = static_cast<TItem*>(tab->getCan()->at(i));
        EXPECT_NE(s, d);
        EXPECT_EQ(d->getOwner(), tab);
        EXPECT_EQ(d->getBags(), &dstBags);
        EXPECT_STREQ(d->getFileName(a, sizeof a), s->getFileName(b, sizeof b));
        EXPECT_STREQ(d->getCaption(a, sizeof a), "caption of a");
        EXPECT_STREQ(d->getKeywords(a, sizeof a), "sea");
    }
    // The copies live in the other album: its keys tell its pictures apart.
    EXPECT_NE(static_cast<TItem*>(tab->getCan()->at(0))->getKey(),
              static_cast<TItem*>(tab->getCan()->at(2))->getKey());
    EXPECT_EQ(static_cast<TTab*>(copy.at(1))->getCan()->count(), 0);

    // The meter is optional: with null the copy is made all the same.
    CAN noMeter(&tabs, 9, &dstDict, &dstBags, 0, nullptr, 48);
    EXPECT_EQ(noMeter.count(), 2);
    // The destructor of a container leaves its elements alive, so the tabs are deleted here, while
    // the dictionaries and bags they refer to still exist.
    copy.flush();
    noMeter.flush();
    tabs.flush();
}

}  // namespace

namespace {

TEST(Can, DetachAllTakesManyOutInOnePass) {
    // What comes back stands in container order, not in the order asked for: "eb" gives "be".
    // Absent, null and repeated entries are passed over, so "zb.b" takes out b once.
    struct Case {
        const char* name;
        const char* going;  // '.' stands for null
        const char* taken;
        const char* left;
    };
    const Case cases[] = {
        {"some, out of order", "eb", "be", "acdf"},
        {"absent, null and repeated ones", "zb.b", "b", "acdef"},
        {"all", "fedcba", "abcdef", ""},
        {"none", "", "", "abcdef"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pool pool;
        CAN can;
        for (char l : std::string("abcdef")) can.append(pool[l]);
        std::vector<WNDTHING*> going;
        for (const char* g = c.going; *g != '\0'; ++g)
            going.push_back(*g == '.' ? nullptr : pool[*g]);
        std::string taken;
        for (WNDTHING* t : can.detachAll(going)) taken += letterOf(t);
        EXPECT_EQ(taken, c.taken);
        EXPECT_EQ(order(can), c.left);
        while (can.count() > 0) can.detach(can.at(0));  // the pool owns them
    }
}

TEST(Can, DetachAllKeepsAWalkGoing) {
    Pool pool;
    CAN can;
    for (char l : std::string("abcdef")) can.append(pool[l]);
    EXPECT_EQ(letterOf(can.first()), 'a');
    EXPECT_EQ(letterOf(can.next()), 'b');
    EXPECT_EQ(letterOf(can.next()), 'c');
    // The walk stands at c. Taking out a shifts the later positions down, and taking out e removes
    // an element still to come; d must follow next, then f.
    can.detachAll({pool['a'], pool['e']});
    EXPECT_EQ(letterOf(can.next()), 'd');
    EXPECT_EQ(letterOf(can.next()), 'f');
    EXPECT_EQ(can.next(), nullptr);
    while (can.count() > 0) can.detach(can.at(0));
}

}  // namespace
