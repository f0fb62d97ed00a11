// The string dictionary: ids, its section through real files, texts read
// when first asked for, writing after attach, store release, damage.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/objects/casefold.h"
#include "platform/objects/strdict.h"
#include "platform/storerelease/storerelease.h"
#include "platform/system/faults.h"
#include "platform/system/istream.h"
#include "support/temp_dir.h"

namespace {

std::string text(TStrDict& d, std::uint32_t id) {
    return std::string(d.get(id));
}

// Writes a dictionary holding `texts` to `path`; returns the position.
std::uint32_t writeSection(const std::string& path, const std::vector<std::string>& texts) {
    int ok = 0;
    TStrDict d(&ok, 0);
    for (const std::string& t : texts) d.add(t);
    IStream out;
    out.open(path.c_str(), kOpenCreate);
    std::uint32_t position = 99;
    EXPECT_NE(d.write(out, position), 0);
    out.close();
    EXPECT_EQ(out.fail(), 0);
    return position;
}

TEST(StrDict, IdsAreDedupedAndZeroIsEmpty) {
    int ok = 0;
    TStrDict d(&ok, 0);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(d.add(""), 0u);
    const std::uint32_t a = d.add("alpha");
    const std::uint32_t b = d.add("beta");
    EXPECT_NE(a, 0u);
    EXPECT_NE(a, b);
    EXPECT_EQ(d.add("alpha"), a);
    EXPECT_EQ(d.add(std::string("beta")), b);
    EXPECT_NE(d.add("Alpha"), a);  // letter case counts
    EXPECT_EQ(text(d, 0), "");
    EXPECT_EQ(text(d, a), "alpha");
    EXPECT_EQ(text(d, 12345), "");
    EXPECT_EQ(d.count(), 3u);
    // A text taken from the dictionary itself may be added back.
    EXPECT_EQ(d.add(d.get(a)), a);
    const std::uint32_t lpha = d.add(d.get(a).substr(1));
    EXPECT_EQ(text(d, lpha), "lpha");
    for (int i = 0; i < 5000; ++i) d.add("text " + std::to_string(i));
    EXPECT_EQ(d.add("text 4321"), d.add("text 4321"));
    EXPECT_EQ(text(d, d.add("text 17")), "text 17");
    EXPECT_EQ(d.hasFailed(), 0);
}

TEST(StrDict, ReadsTheIndexAndTheTextsOnlyWhenAsked) {
    TempDir dir("dict");
    const std::string path = dir.file("d");
    writeSection(path, {"alpha", "beta", "gamma"});

    IStream in;
    in.open(path.c_str(), kOpenReadOnly);
    int ok = 0;
    TStrDict d(&ok, 0);
    ASSERT_EQ(d.read(in), 1);
    EXPECT_EQ(in.remaining(), 0u);
    EXPECT_EQ(d.count(), 3u);
    EXPECT_EQ(text(d, 2), "beta");
    // Dropped and read again from the file.
    d.freeResources();
    EXPECT_EQ(text(d, 3), "gamma");
    EXPECT_EQ(d.hasFailed(), 0);

    // Without its file the texts are not there: they were never read with
    // the index.
    IStream gone;
    gone.open(path.c_str(), kOpenReadOnly);
    TStrDict lazy(&ok, 0);
    ASSERT_EQ(lazy.read(gone), 1);
    gone.close();
    EXPECT_EQ(text(lazy, 1), "");
    EXPECT_EQ(lazy.hasFailed(), 1);
    gone.open(path.c_str(), kOpenReadOnly);
    EXPECT_EQ(text(lazy, 1), "");  // failure is sticky
    EXPECT_EQ(lazy.hasFailed(), 1);
}

// A file open for reading alone lends its texts in place; one open for
// writing too has them copied. Either way the same texts, the same section
// written again, and the file's lock goes with its stream while texts in
// place stay readable.
TEST(StrDict, TextsInPlaceOrCopiedAreTheSameAndLetTheLockGo) {
    TempDir dir("dictmap");
    const std::string path = dir.file("d");
    std::vector<std::string> texts;
    for (int i = 0; i < 3000; ++i) texts.push_back("text number " + std::to_string(i));
    writeSection(path, texts);
    texts.push_back("added later");
    const std::string expected = dir.file("expected");
    writeSection(expected, texts);
    auto othersMayWrite = [&] {
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        const bool free = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (fd >= 0) ::close(fd);
        return free;
    };
    for (unsigned mode : {kOpenReadOnly, kOpenReadWrite}) {
        SCOPED_TRACE(mode == kOpenReadOnly ? "read only" : "read and write");
        IStream in;
        in.open(path.c_str(), mode);
        int ok = 0;
        TStrDict d(&ok, 0);
        ASSERT_EQ(d.read(in), 1);
        for (std::uint32_t id : {1u, 2u, 1500u, 3000u}) EXPECT_EQ(text(d, id), texts[id - 1]);
        // A text of the file added back is found, not added again.
        EXPECT_EQ(d.add(d.get(7)), 7u);
        EXPECT_EQ(d.add("added later"), 3001u);
        const std::string again = dir.file("again");
        IStream out;
        out.open(again.c_str(), kOpenCreate);
        std::uint32_t position = 0;
        ASSERT_NE(d.write(out, position), 0);
        out.close();
        EXPECT_EQ(TempDir::readFile(again), TempDir::readFile(expected));
        EXPECT_FALSE(othersMayWrite());
        in.close();
        EXPECT_TRUE(othersMayWrite());
        EXPECT_EQ(text(d, 2999), texts[2998]);
        EXPECT_EQ(d.hasFailed(), 0);
    }
}

// In a large dictionary the first texts added are looked for without the
// table of texts, later ones with it: either way a text present keeps its
// id and a new one gets the next, also once the table takes over.
TEST(StrDict, TextsAddedBeforeAndAfterTheTableKeepOneIdEach) {
    int ok = 0;
    TStrDict d(&ok, 0);
    std::vector<std::uint32_t> ids;
    for (int i = 0; i < 70000; ++i) ids.push_back(d.add("text " + std::to_string(i)));
    TempDir dir("dictscan");
    const std::string path = dir.file("d");
    IStream out;
    out.open(path.c_str(), kOpenCreate);
    std::uint32_t position = 0;
    ASSERT_NE(d.write(out, position), 0);
    out.close();

    IStream in;
    in.open(path.c_str(), kOpenReadOnly);
    TStrDict read(&ok, 0);
    ASSERT_EQ(read.read(in), 1);
    std::vector<std::pair<std::string, std::uint32_t>> added;
    for (int round = 0; round < 3; ++round) {
        for (int i : {0, 69999, 12345}) {
            const std::string t = "text " + std::to_string(i);
            EXPECT_EQ(read.add(t), ids[std::size_t(i)]) << t;
        }
        const std::string fresh = "fresh " + std::to_string(round);
        const std::uint32_t id = read.add(fresh);
        EXPECT_EQ(id, 70001u + std::uint32_t(round));
        added.emplace_back(fresh, id);
        for (const auto& [t, known] : added) EXPECT_EQ(read.add(t), known) << t;
    }
    EXPECT_EQ(read.count(), 70003u);
    EXPECT_EQ(text(read, 70002), "fresh 1");
    EXPECT_EQ(read.hasFailed(), 0);
}

// The remembered answers of contains() are those of casefold::contains for
// each needle in turn, also for texts added after the first question, and
// a needle made again from the same text is a new needle.
TEST(StrDict, ContainsRemembersPerNeedleOnly) {
    int ok = 0;
    TStrDict d(&ok, 0);
    const std::vector<std::string> texts = {"Beach Day", "beach", "Night", "BEACHES", "zoo"};
    std::vector<std::uint32_t> ids;
    for (const std::string& t : texts) ids.push_back(d.add(t));
    auto needleOf = [](const char* text) {
        casefold::Needle n;
        casefold::makeNeedle(text, n);
        return n;
    };
    const casefold::Needle beach = needleOf("beach");
    const casefold::Needle night = needleOf("NIGHT");
    for (int round = 0; round < 2; ++round) {
        for (const casefold::Needle* n : {&beach, &night, &beach}) {
            for (std::size_t i = 0; i < texts.size(); ++i) {
                EXPECT_EQ(d.contains(ids[i], *n), casefold::contains(texts[i], *n))
                    << texts[i] << " round " << round;
            }
        }
    }
    // Asked before and after a text joins.
    EXPECT_TRUE(d.contains(ids[0], beach));
    const std::uint32_t late = d.add("a beach at night");
    EXPECT_TRUE(d.contains(late, beach));
    EXPECT_FALSE(d.contains(0, beach));         // the empty text
    EXPECT_FALSE(d.contains(late + 1, beach));  // no such text
    // A needle without a serial is answered, and remembers nothing.
    casefold::Needle plain = needleOf("zoo");
    plain.serial = 0;
    EXPECT_TRUE(d.contains(ids[4], plain));
    EXPECT_FALSE(d.contains(ids[0], plain));
    EXPECT_TRUE(d.contains(ids[0], beach));
}

// Texts taken over from another dictionary get the ids add() would give,
// and a source whose ids came to mean other texts (it read another file)
// is translated afresh.
TEST(StrDict, AddFromTranslatesLikeAddAndForgetsAReadSource) {
    TempDir dir("dict");
    const std::string first = dir.file("first");
    const std::string second = dir.file("second");
    writeSection(first, {"alpha", "beta", "alpha copy"});
    writeSection(second, {"gamma", "alpha", "delta"});
    int ok = 0;
    TStrDict target(&ok, 0);
    const std::uint32_t mine = target.add("beta");
    TStrDict source(&ok, 0);
    IStream in;
    in.open(first.c_str(), kOpenReadOnly);
    ASSERT_EQ(source.read(in), 1);
    for (int round = 0; round < 2; ++round) {
        target.fetchFrom(source, 2);
        EXPECT_EQ(target.addFrom(source, 2), mine);  // "beta" was there already
        EXPECT_EQ(text(target, target.addFrom(source, 1)), "alpha");
        EXPECT_EQ(text(target, target.addFrom(source, 3)), "alpha copy");
        EXPECT_EQ(target.addFrom(source, 0), 0u);
        EXPECT_EQ(target.addFrom(source, 4), 0u);  // no such text: the empty one
    }
    const std::uint32_t alpha = target.addFrom(source, 1);
    IStream other;
    other.open(second.c_str(), kOpenReadOnly);
    ASSERT_EQ(source.read(other), 1);
    EXPECT_EQ(text(target, target.addFrom(source, 1)), "gamma");
    EXPECT_EQ(target.addFrom(source, 2), alpha);
    EXPECT_EQ(text(target, target.addFrom(source, 3)), "delta");
    EXPECT_EQ(target.count(), 5u);  // beta, alpha, alpha copy, gamma, delta
}

// Making room and fetching ahead change no answer: a dictionary read from
// a file, given room, still finds the texts it read and gives new ones the
// next ids, across the growth of its table.
TEST(StrDict, RoomAndFetchingAheadChangeNoId) {
    TempDir dir("dict");
    const std::string path = dir.file("d");
    std::vector<std::string> texts;
    for (int i = 0; i < 300; ++i) texts.push_back("text " + std::to_string(i));
    writeSection(path, texts);
    IStream in;
    in.open(path.c_str(), kOpenReadOnly);
    int ok = 0;
    TStrDict d(&ok, 0);
    ASSERT_EQ(d.read(in), 1);
    d.prefetch("text 7");  // before the table exists: nothing to fetch
    d.reserve(100);
    for (int i = 0; i < 300; i += 7) {
        d.prefetch(texts[std::size_t(i)]);
        EXPECT_EQ(d.add(texts[std::size_t(i)]), std::uint32_t(i + 1));
    }
    // Far more than the room made: the table grows on the way.
    for (int i = 0; i < 2000; ++i) {
        const std::string t = "new " + std::to_string(i);
        d.prefetch(t);
        EXPECT_EQ(d.add(t), std::uint32_t(301 + i));
    }
    EXPECT_EQ(d.add("new 1999"), 2300u);
    EXPECT_EQ(d.add("text 299"), 300u);
    EXPECT_EQ(d.hasFailed(), 0);
}

TEST(StrDict, WritesEveryTextAfterAttachAndReadsFromTheNewFile) {
    TempDir dir("dict");
    const std::string oldPath = dir.file("old");
    const std::string newPath = dir.file("new");
    writeSection(oldPath, {"alpha", "beta"});

    IStream stream;
    stream.open(oldPath.c_str(), kOpenReadOnly);
    int ok = 0;
    TStrDict d(&ok, 0);
    ASSERT_EQ(d.read(stream), 1);
    const std::uint32_t added = d.add("delta");  // only in memory
    EXPECT_EQ(added, 3u);
    EXPECT_EQ(d.add("beta"), 2u);  // deduped against the file's texts

    IStream out;
    out.open(newPath.c_str(), kOpenCreate);
    out.write("prefix", 6);  // the section need not start the file
    std::uint32_t position = 0;
    ASSERT_NE(d.write(out, position), 0);
    EXPECT_EQ(position, 6u);
    out.close();
    ASSERT_EQ(out.fail(), 0);

    // As saving does: the album's stream goes to the new file.
    stream.close();
    ASSERT_EQ(std::remove(oldPath.c_str()), 0);
    stream.open(newPath.c_str(), kOpenReadOnly);
    d.attach(&stream, position);
    d.freeResources();
    EXPECT_EQ(text(d, 1), "alpha");
    EXPECT_EQ(text(d, 2), "beta");
    EXPECT_EQ(text(d, 3), "delta");
    EXPECT_EQ(d.add("epsilon"), 4u);
    EXPECT_EQ(d.hasFailed(), 0);

    // A second save writes all four again.
    const std::string third = dir.file("third");
    IStream out2;
    out2.open(third.c_str(), kOpenCreate);
    ASSERT_NE(d.write(out2, position), 0);
    out2.close();
    IStream in;
    in.open(third.c_str(), kOpenReadOnly);
    TStrDict e(&ok, 0);
    ASSERT_EQ(e.read(in), 1);
    ASSERT_EQ(e.count(), 4u);
    EXPECT_EQ(text(e, 3), "delta");
    EXPECT_EQ(text(e, 4), "epsilon");
}

TEST(StrDict, AttachToTheWrongPlaceKeepsTheTextsInMemory) {
    TempDir dir("dict");
    const std::string a = dir.file("a");
    writeSection(a, {"one", "two"});
    IStream stream;
    stream.open(a.c_str(), kOpenReadOnly);
    int ok = 0;
    TStrDict d(&ok, 0);
    ASSERT_EQ(d.read(stream), 1);
    const std::string b = dir.file("b");
    IStream out;
    out.open(b.c_str(), kOpenCreate);
    std::uint32_t position = 0;
    ASSERT_NE(d.write(out, position), 0);
    out.close();
    // The old file stays (as when replacing it failed) and is attached
    // with the new file's position plus some.
    d.attach(&stream, position + 3);
    d.freeResources();
    stream.close();
    EXPECT_EQ(text(d, 1), "one");
    EXPECT_EQ(text(d, 2), "two");
    EXPECT_EQ(d.hasFailed(), 0);
}

TEST(StrDict, BatchModeLetsGoOfTextsOnceAttached) {
    TempDir dir("dict");
    const std::string path = dir.file("d");
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        int ok = 0;
        TStrDict d(&ok, mode);
        d.add("kept");
        IStream out;
        out.open(path.c_str(), kOpenCreate);
        std::uint32_t position = 0;
        ASSERT_NE(d.write(out, position), 0);
        out.close();
        IStream in;
        in.open(path.c_str(), kOpenReadOnly);
        d.attach(&in, position);
        in.close();
        // Mode 0 keeps the texts it wrote; mode 1 would read them again.
        if (mode == 0) {
            EXPECT_EQ(text(d, 1), "kept");
            EXPECT_EQ(d.hasFailed(), 0);
        } else {
            EXPECT_EQ(text(d, 1), "");
            EXPECT_EQ(d.hasFailed(), 1);
        }
    }
}

int released = 0;
void countingRelease(StoreHandle store) {
    ++released;
    releaseStoreProc(store);
}

TEST(StrDict, ReleaseStoreFreesTheStoreExactlyOnce) {
    released = 0;
    StoreHandle store = nullptr;
    {
        int ok = 0;
        TStrDict d(&ok, 1);
        d.add("caption");
        store = d.getStore();
        ASSERT_NE(store, nullptr);
        d.setStore(0);
        EXPECT_EQ(d.getStore(), nullptr);
    }  // the dictionary goes without freeing the store
    releaseStore(store, countingRelease);
    releaseStore(store, countingRelease);
    EXPECT_EQ(released, 1);
    releaseStore(nullptr, countingRelease);
    EXPECT_EQ(released, 1);

    // A dictionary that still holds its store frees it itself (no leak
    // under the sanitizer), and a release of a held store makes the
    // dictionary let go first.
    int ok = 0;
    auto* held = new TStrDict(&ok, 0);
    held->add("x");
    releaseStore(held->getStore(), countingRelease);
    EXPECT_EQ(released, 2);
    EXPECT_EQ(held->getStore(), nullptr);
    EXPECT_EQ(text(*held, 1), "");
    delete held;
}

// Damage to a written section of "alpha", "beta", "gamma": magic 0-3,
// count 4-7, text bytes 8-11, lengths 12-23, texts 24-37.
struct DamageCase {
    const char* name;
    int offset;  // -1: truncate to `value` bytes
    int value;
};

class DictDamage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DictDamage, FailsTheReadCleanly) {
    const DamageCase& c = GetParam();
    TempDir dir("dictdamage");
    const std::string path = dir.file("d");
    writeSection(path, {"alpha", "beta", "gamma"});
    std::string bytes = TempDir::readFile(path);
    ASSERT_EQ(bytes.size(), 38u);
    if (c.offset < 0)
        bytes.resize(std::size_t(c.value));
    else
        bytes[std::size_t(c.offset)] = static_cast<char>(c.value);
    dir.writeFile("d", bytes);

    IStream in;
    in.open(path.c_str(), kOpenReadOnly);
    int ok = 0;
    TStrDict d(&ok, 0);
    EXPECT_EQ(d.read(in), 0);
    EXPECT_NE(in.bad(), 0);
    EXPECT_EQ(d.hasFailed(), 1);
    EXPECT_EQ(text(d, 1), "");
}

const DamageCase kDamage[] = {
    {"empty", -1, 0},
    {"truncated in the header", -1, 9},
    {"truncated in the lengths", -1, 17},
    {"truncated in the texts", -1, 30},
    {"magic", 0, 'X'},
    {"count huge", 7, 0x10},
    {"count one more", 4, 4},
    {"a length longer", 12, 6},
    {"a length huge", 15, 0x7F},
    {"text bytes fewer", 8, 13},
    {"text bytes more", 8, 15},
};

INSTANTIATE_TEST_SUITE_P(Table, DictDamage, ::testing::ValuesIn(kDamage), [](const auto& info) {
    std::string n = info.param.name;
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
});

// An index of hundreds of thousands of lengths is summed in parts on other
// threads, and megabytes of texts are read in parts: every text still lies
// where its length says, lengths that do not add up are refused wherever
// they stand, huge ones included, and a part that cannot be read fails.
TEST(StrDict, ALargeSectionReadInPartsFindsEveryTextAndSeesDamage) {
    TempDir dir("dictlarge");
    const std::string path = dir.file("d");
    std::vector<std::string> texts;
    for (int i = 0; i < 300000; ++i)
        texts.push_back(std::string(std::size_t(20 + i % 41), 'a' + char(i % 26)) +
                        std::to_string(i));
    writeSection(path, texts);
    const std::string bytes = TempDir::readFile(path);
    {
        IStream in;
        in.open(path.c_str(), kOpenReadOnly);
        int ok = 0;
        TStrDict d(&ok, 0);
        ASSERT_EQ(d.read(in), 1);
        EXPECT_EQ(in.remaining(), 0u);
        for (std::uint32_t id : {1u, 2u, 65537u, 150000u, 299999u, 300000u})
            EXPECT_EQ(text(d, id), texts[id - 1]) << id;
        for (std::uint32_t id = 1; id <= 300000; id += 997)
            ASSERT_EQ(text(d, id), texts[id - 1]) << id;
    }
    {
        IStream in;
        in.open(path.c_str(), kOpenReadOnly);
        int ok = 0;
        TStrDict d(&ok, 0);
        ASSERT_EQ(d.read(in), 1);
        armFault(FaultKind::Read, 1);
        EXPECT_EQ(text(d, 150000), "");
        EXPECT_EQ(d.hasFailed(), 1);
        disarmFaults();
    }
    // The lengths start after magic, count and text bytes.
    auto lengthAt = [](std::uint32_t index) { return std::size_t(12) + std::size_t(index) * 4; };
    struct Case {
        const char* name;
        std::size_t offset;
        char value;
    };
    const Case cases[] = {
        {"one length longer in the first part", lengthAt(5), char(40)},
        {"one length longer in the last part", lengthAt(299990), char(40)},
        {"one length huge in a middle part", lengthAt(160000) + 3, char(0x7F)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string damaged = bytes;
        damaged[c.offset] = c.value;
        dir.writeFile("bad", damaged);
        IStream in;
        const std::string bad = dir.file("bad");
        in.open(bad.c_str(), kOpenReadOnly);
        int ok = 0;
        TStrDict d(&ok, 0);
        EXPECT_EQ(d.read(in), 0);
        EXPECT_NE(in.bad(), 0);
        EXPECT_EQ(text(d, 1), "");
    }
}

TEST(StrDict, AnIdARecordExpectsBeyondTheSectionFailsTheRead) {
    TempDir dir("dict");
    const std::string path = dir.file("d");
    writeSection(path, {"a", "b"});
    for (std::uint32_t expected : {2u, 3u}) {
        IStream in;
        in.open(path.c_str(), kOpenReadOnly);
        int ok = 0;
        TStrDict d(&ok, 0);
        d.expectId(1);
        d.expectId(expected);
        EXPECT_EQ(d.read(in), expected <= 2 ? 1 : 0) << expected;
    }
}

TEST(StrDict, ARepeatedTextOfADamagedFileIsAddedAsItsFirstId) {
    TempDir dir("dict");
    // Two ids for "same": a file this library never writes, but may meet.
    std::string bytes("SDIC", 4);
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(v >> (8 * i)));
    };
    u32(3);
    u32(12);
    u32(4);
    u32(4);
    u32(4);
    bytes += "samesameelse";
    const std::string path = dir.writeFile("d", bytes);
    IStream in;
    in.open(path.c_str(), kOpenReadOnly);
    int ok = 0;
    TStrDict d(&ok, 0);
    ASSERT_EQ(d.read(in), 1);
    EXPECT_EQ(text(d, 1), "same");
    EXPECT_EQ(text(d, 2), "same");
    EXPECT_EQ(d.canonicalId(2), 1u);
    EXPECT_EQ(d.canonicalId(3), 3u);
    EXPECT_EQ(d.canonicalId(77), 77u);
    EXPECT_EQ(d.add("same"), 1u);
    EXPECT_EQ(d.add("else"), 3u);
}

}  // namespace

// A dictionary in an object that is destroyed at exit, made before any
// other dictionary of the process: it lets go of its store cleanly even
// though the statics it was made after are destroyed first.
TEST(StrDictDeathTest, ADictionaryDestroyedAtExitLetsGoOfItsStore) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static std::unique_ptr<TStrDict> held;  // destroyed after what it makes
            held = std::make_unique<TStrDict>(nullptr, 0);
            held->add("kept until the end");
            std::exit(held->add("kept until the end") != 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
