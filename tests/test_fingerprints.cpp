// The fingerprint section: the worked example of docs/file-format.md is
// what the writers produce; a reader of the four sections alone reads an
// album that carries it; damage of any kind costs the fingerprints only;
// fingerprints are taken of what a file holds, never of what it is named.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "album/album.h"
#include "group/group.h"
#include "platform/metadata/fingerprint.h"
#include "platform/objects/bagmngr.h"
#include "platform/objects/can.h"
#include "platform/objects/fingerprints.h"
#include "platform/objects/item.h"
#include "platform/objects/strdict.h"
#include "platform/objects/tab.h"
#include "platform/system/istream.h"
#include "support/temp_dir.h"

namespace {

// The bytes of the `which`-th ```hexdump block of the document.
std::string documentedDump(int which) {
    const auto doc =
        std::filesystem::path(__FILE__).parent_path().parent_path() / "docs" / "file-format.md";
    std::ifstream in(doc);
    std::string line, bytes;
    // Counted up at each opening fence only, so it turns 0 at the first dump: documentedDump(0) is
    // the first block and documentedDump(1) the second. An earlier block leaves `inside` false,
    // and its lines are passed over.
    int seen = -1;
    bool inside = false;
    while (std::getline(in, line)) {
        if (!inside) {
            inside = line == "```hexdump" && ++seen == which;
            continue;
        }
        if (line == "```") break;
        // What follows a bar is cut off so that a text column is not taken for hex; without a bar,
        // find() gives npos and the line stays whole. The offset is read first and dropped. A
        // document that cannot be opened gives an empty string.
        std::istringstream fields(line.substr(0, line.find('|')));
        std::string offset, hex;
        fields >> offset;
        while (fields >> hex) bytes.push_back(static_cast<char>(std::stoi(hex, nullptr, 16)));
    }
    return bytes;
}

std::string hex(const std::string& bytes) {
    std::string out;
    char cell[8];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The cast keeps a byte such as 0xff at two digits; as a negative char it would print as
        // ffffffff. Sixteen bytes to a row let a failed comparison show the row that differs.
        std::snprintf(cell, sizeof cell, "%02x%s", static_cast<unsigned char>(bytes[i]),
                      i % 16 == 15 ? "\n" : " ");
        out += cell;
    }
    return out;
}

// The documented picture's fingerprint.
TFingerprint seaFingerprint() {
    TFingerprint fp;
    fp.size = 1234;
    // Rising bytes from 0x10 on are all different, so a hash stored in another order, or only in
    // part, does not compare equal.
    for (std::size_t i = 0; i < fp.hash.size(); ++i)
        fp.hash[i] = static_cast<unsigned char>(0x10 + i);
    fp.taken = packTaken("2019-07-14 10:30:00");
    return fp;
}

// The worked example of the four sections, then the fingerprint section
// with the one picture's fingerprint.
void writeExample(const std::string& path, bool withFingerprint) {
    // Dictionary and bag manager are declared before the group, so the group with its tab and
    // picture is destroyed while the stores they refer to still exist. Once inserted, the tab
    // belongs to the group.
    TAlbum album(nullptr, nullptr);
    int ok = 0;
    TStrDict dict(&ok, 0);
    TBagMngr bags(&album, &dict);
    TGroup group("Arrangements", 0, nullptr, 1);
    auto* tab = new TTab(1, "Beach", &dict, &bags);
    tab->setId(1);
    auto* sea = new TItem(1, "C:\\PICS\\sea.jpg", "Sea", "", &dict, &bags, tab);
    tab->getCan()->append(sea);
    tab->setCurrentItem(sea);
    tab->setSelected(1);
    group.insert(tab, nullptr, 0, nullptr);

    IStream out;
    out.open(path.c_str(), kOpenCreate);
    // Header and group answer 0 for success, bag manager and dictionary answer non-zero. The calls
    // must keep this order, because readFourSections reads the sections in the same one. A failed
    // ASSERT leaves this helper only; the calling test goes on.
    ASSERT_EQ(album.writeHeader(out), 0);
    ASSERT_NE(bags.write(out), 0);
    ASSERT_EQ(group.write(out), 0);
    std::uint32_t position = 0;
    ASSERT_NE(dict.write(out, position), 0);
    if (withFingerprint) {
        TFingerprintBook book;
        // The book stores by path id, not by picture, and write() is told which keys to put into
        // the section. The section lands directly behind the dictionary because the stream is
        // still standing there.
        const TFingerprintBook::Key key = TFingerprintBook::keyOfPathId(sea->getPathId());
        book.set(key, seaFingerprint());
        ASSERT_TRUE(book.write(out, {key}));
    }
    out.close();
    ASSERT_EQ(out.fail(), 0);
}

// Reads the four sections as the format had them before the fingerprints,
// asking for every text; the bytes left after them, or -1 on failure.
long long readFourSections(const std::string& path) {
    IStream in;
    in.open(path.c_str(), kOpenReadOnly);
    TAlbum reader(nullptr, nullptr);
    if (reader.readHeader(in, 0) != 0) return -1;
    int ok = 0;
    TStrDict dict(&ok, 0);
    // Bag manager and group take the dictionary while it is still empty, since its section comes
    // last in the file. Texts can be asked for only after dict.read().
    TBagMngr bags(in, nullptr, &dict);
    TGroup group(in, 1, 0, &dict, &bags);
    if (in.bad() == 0) dict.read(in);
    if (in.bad() != 0) return -1;
    char text[kPathCapacity];
    CAN* tabs = group.getCan();
    for (int t = 0; tabs != nullptr && t < tabs->count(); ++t) {
        CAN* pictures = static_cast<TTab*>(tabs->at(t))->getCan();
        for (int i = 0; i < pictures->count(); ++i) {
            auto* p = static_cast<TItem*>(pictures->at(i));
            p->getFileName(text, sizeof text);
            p->getCaption(text, sizeof text);
        }
    }
    // Asked after the loop, so that a text which could not be fetched turns the whole reading into
    // -1. A result of 0 means that nothing follows the dictionary.
    if (dict.hasFailed() != 0) return -1;
    return static_cast<long long>(in.remaining());
}

struct Opened {
    TAlbum album;
    int result;
    explicit Opened(const std::string& path) : album(nullptr, path.c_str()) {
        // The flag has to be set before initialize(), which does the opening. Its answer is kept
        // in `result` for the test to assert, as a gtest ASSERT cannot be used in a constructor.
        album.setReadOnlyOpen(1);
        result = album.initialize(0, 0, 0);
    }
    // Only for use once `result` is kAlbumOk and the first tab holds a picture: neither index nor
    // cast is checked here.
    TItem* firstPicture() {
        auto* tab = static_cast<TTab*>(album.getCurrentTabCan()->at(0));
        return static_cast<TItem*>(tab->getCan()->at(0));
    }
    // Looks up under the key writeExample stored with, made from the path id as read back from the
    // file; null when the book holds nothing for it.
    const TFingerprint* fingerprintOfFirst() {
        return album.fingerprints()->find(
            TFingerprintBook::keyOfPathId(firstPicture()->getPathId()));
    }
};

TEST(FingerprintSection, TheWorkedExampleIsWhatTheWritersProduceAndOldReadersSkip) {
    TempDir dir("fingerprint");
    const std::string path = dir.file("example.alb");
    writeExample(path, true);
    const std::string written = TempDir::readFile(path);
    const std::string documented = documentedDump(1);
    ASSERT_FALSE(documented.empty()) << "no second hexdump block in docs/file-format.md";
    EXPECT_EQ(hex(written), hex(documented));
    // The four sections are the documented album, unchanged, in front.
    EXPECT_EQ(written.substr(0, 193), documentedDump(0));

    // A reader of the four sections reads the same album and stops before
    // the section.
    EXPECT_EQ(readFourSections(path), 56);

    Opened opened(path);
    ASSERT_EQ(opened.result, kAlbumOk);
    ASSERT_NE(opened.fingerprintOfFirst(), nullptr);
    EXPECT_EQ(*opened.fingerprintOfFirst(), seaFingerprint());
    EXPECT_EQ(opened.album.fingerprints()->state(), TFingerprintBook::State::Present);
}

TEST(FingerprintSection, AnAlbumWithoutOneOpensAsBeforeAndSavesNone) {
    TempDir dir("fingerprint");
    const std::string path = dir.file("plain.alb");
    writeExample(path, false);
    Opened opened(path);
    ASSERT_EQ(opened.result, kAlbumOk);
    // A missing section has a state of its own, so it is not mistaken for a damaged one; the
    // lookup gives null in both cases.
    EXPECT_EQ(opened.album.fingerprints()->state(), TFingerprintBook::State::Absent);
    EXPECT_EQ(opened.fingerprintOfFirst(), nullptr);
}

TEST(FingerprintSection, DamageCostsTheFingerprintsOnly) {
    TempDir dir("fingerprint");
    const std::string path = dir.file("example.alb");
    writeExample(path, true);
    const std::string good = TempDir::readFile(path);
    ASSERT_EQ(good.size(), 249u);
    const std::size_t at = 193;  // the section's tag
    // Overwrites four bytes, lowest first: the value 2 becomes 02 00 00 00. The string is taken by
    // value, so `good` stays whole for the next case.
    auto put32 = [](std::string s, std::size_t where, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) s[where + i] = static_cast<char>(v >> (8 * i));
        return s;
    };
    struct Case {
        const char* what;
        std::string bytes;
    };
    // Counted from `at`, the tag is at 0, the count at 4, the record size at 8 and the record at
    // 12; in the record come folder id, name id and, 8 bytes in, the size. The checksum is the
    // last four bytes. The count of billions is chosen to overflow: 4294967295 times 40 wraps to
    // 4294967256 in 32 bits.
    const std::vector<Case> cases = {
        {"a wrong tag", put32(good, at, 0x58585858)},
        {"a count beyond the records", put32(good, at + 4, 2)},
        {"a count of billions", put32(good, at + 4, 0xffffffffu)},
        {"a wrong record size", put32(good, at + 8, 39)},
        {"the checksum cut off", good.substr(0, good.size() - 2)},
        {"a head cut short", good.substr(0, at + 6)},
        {"bytes after the section", good + "X"},
        {"a checksum mismatch", put32(good, good.size() - 4, 0)},
        {"a changed size", put32(good, at + 12 + 8, 1235)},
        {"a folder that does not exist", put32(good, at + 12, 7)},
        {"a file name that is no text", put32(good, at + 12 + 4, 9)},
        // The caption's id: a text, but no picture's name.
        {"a picture that does not exist", put32(good, at + 12 + 4, 2)},
    };
    for (const Case& c : cases) {
        // The wording of `what` decides whether the checksum is made anew: "exist" matches two
        // cases and "no text" one. Rewording a case can therefore change what it tests. The
        // changed size keeps its old checksum on purpose and is refused by it.
        std::string bytes = c.bytes;
        // A record changed on purpose carries a checksum that fits it, so
        // that the check behind the checksum is the one tried.
        if (std::string(c.what).find("exist") != std::string::npos ||
            std::string(c.what).find("no text") != std::string::npos) {
            const std::uint32_t sum = TFingerprintBook::checksum(
                reinterpret_cast<const unsigned char*>(bytes.data()) + at + 12, 40);
            bytes = put32(bytes, bytes.size() - 4, sum);
        }
        // The same file is overwritten in each round; the album of the round before is already
        // destroyed, as it lives in the loop body.
        dir.writeFile("example.alb", bytes);
        Opened opened(path);
        ASSERT_EQ(opened.result, kAlbumOk) << c.what;
        EXPECT_EQ(opened.album.fingerprints()->state(), TFingerprintBook::State::Damaged) << c.what;
        EXPECT_EQ(opened.fingerprintOfFirst(), nullptr) << c.what;
        char name[kPathCapacity];
        EXPECT_STREQ(opened.firstPicture()->getFileName(name, sizeof name), "C:\\PICS\\sea.jpg")
            << c.what;
    }
}

TEST(FingerprintSection, SavedAndReadBackWithTheAlbumAndDroppedWithItsPicture) {
    TempDir dir("fingerprint");
    const std::string path = dir.file("example.alb");
    writeExample(path, false);
    TFingerprint other = seaFingerprint();
    // Unlike the documented 1234, so the value read back below can only come from this save.
    other.size = 99;
    {
        // Opened without the read-only flag, because this album is saved. The block ends its life
        // before the file is read again.
        TAlbum album(nullptr, path.c_str());
        ASSERT_EQ(album.initialize(0, 0, 0), kAlbumOk);
        auto* tab = static_cast<TTab*>(album.getCurrentTabCan()->at(0));
        auto* sea = static_cast<TItem*>(tab->getCan()->at(0));
        album.fingerprints()->set(TFingerprintBook::keyOfPathId(sea->getPathId()), other);
        ASSERT_EQ(album.save(0, path.c_str(), 0), kAlbumOk);
    }
    EXPECT_EQ(readFourSections(path), 56);
    {
        Opened opened(path);
        ASSERT_EQ(opened.result, kAlbumOk);
        ASSERT_NE(opened.fingerprintOfFirst(), nullptr);
        EXPECT_EQ(*opened.fingerprintOfFirst(), other);
    }
    // Its picture removed, the fingerprint goes with it at the next save.
    {
        TAlbum album(nullptr, path.c_str());
        ASSERT_EQ(album.initialize(0, 0, 0), kAlbumOk);
        auto* tab = static_cast<TTab*>(album.getCurrentTabCan()->at(0));
        album.setCurrentTab(tab);
        ASSERT_EQ(album.removeItem(0, static_cast<TItem*>(tab->getCan()->at(0)), 0), 0);
        ASSERT_EQ(album.save(0, path.c_str(), 0), kAlbumOk);
    }
    // A book with no picture left to describe leaves no section at all, not one with a count of 0.
    EXPECT_EQ(readFourSections(path), 0);
}

// Content, not name: a copy has the fingerprint of its original; a change
// in either end shows, and so does the size; a date makes no difference
// where one side has none.
TEST(Fingerprint, TakenOfTheContentAtBothEnds) {
    TempDir dir("fingerprint");
    std::string big(300 * 1024, 'a');
    // The pattern repeats every 251 bytes, which is no power of two, so blocks taken at different
    // offsets of the file differ.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 % 251);
    const std::string a = dir.writeFile("a.jpg", big);
    const std::string copy = dir.writeFile("renamed copy.jpg", big);
    std::string middle = big, head = big, tail = big;
    // One flipped bit each, at 153600, 10 and 307190 of 307200 bytes. The sizes stay equal, so
    // only the hash can tell these files apart.
    middle[150 * 1024] ^= 1;
    head[10] ^= 1;
    tail[big.size() - 10] ^= 1;
    TFingerprint fa, fcopy, fmiddle, fhead, ftail, fshort;
    ASSERT_EQ(takeFingerprint(a.c_str(), "2019-07-14 10:30:00", fa), FingerprintResult::Ok);
    ASSERT_EQ(takeFingerprint(copy.c_str(), "", fcopy), FingerprintResult::Ok);
    ASSERT_EQ(takeFingerprint(dir.writeFile("m.jpg", middle).c_str(), "", fmiddle),
              FingerprintResult::Ok);
    ASSERT_EQ(takeFingerprint(dir.writeFile("h.jpg", head).c_str(), "", fhead),
              FingerprintResult::Ok);
    ASSERT_EQ(takeFingerprint(dir.writeFile("t.jpg", tail).c_str(), "", ftail),
              FingerprintResult::Ok);
    ASSERT_EQ(takeFingerprint(dir.writeFile("s.jpg", big.substr(1)).c_str(), "", fshort),
              FingerprintResult::Ok);
    EXPECT_EQ(fa.size, big.size());
    EXPECT_EQ(unpackTaken(fa.taken), "2019-07-14 10:30:00");
    EXPECT_TRUE(fa.sameContent(fcopy));
    // Only the ends are hashed: a change between them is not seen.
    EXPECT_TRUE(fa.sameContent(fmiddle));
    EXPECT_FALSE(fa.sameContent(fhead));
    EXPECT_FALSE(fa.sameContent(ftail));
    EXPECT_FALSE(fa.sameContent(fshort));
    // Copied from `fa`, so the two differ in the date alone; with a date on both sides, that is
    // enough to make them different.
    TFingerprint otherDay = fa;
    otherDay.taken = packTaken("2020-01-01 00:00:00");
    EXPECT_FALSE(fa.sameContent(otherDay));

    // A small file is hashed whole.
    TFingerprint s1, s2;
    // Both files are three bytes long and differ in the last, so the size gives no help.
    ASSERT_EQ(takeFingerprint(dir.writeFile("x", "abc").c_str(), "", s1), FingerprintResult::Ok);
    ASSERT_EQ(takeFingerprint(dir.writeFile("y", "abd").c_str(), "", s2), FingerprintResult::Ok);
    EXPECT_FALSE(s1.sameContent(s2));
    // SHA-256("abc") begins ba7816bf 8f01cfea 414140de 5dae2223.
    EXPECT_EQ(hashText(s1), "ba7816bf8f01cfea414140de5dae2223");
}

TEST(Fingerprint, FifosFoldersAndMissingFilesAreSkippedWithAReason) {
    TempDir dir("fingerprint");
    const std::string fifo = dir.file("pipe.jpg");
    // Opening a FIFO for reading waits for a writer, and none ever comes here: its kind has to be
    // found out without such an open, or the test would hang.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    TFingerprint fp;
    EXPECT_EQ(takeFingerprint(fifo.c_str(), "", fp), FingerprintResult::NotRegular);
    EXPECT_EQ(takeFingerprint(dir.subdir("folder.jpg").c_str(), "", fp),
              FingerprintResult::NotRegular);
    EXPECT_EQ(takeFingerprint(dir.file("gone.jpg").c_str(), "", fp), FingerprintResult::Missing);
    EXPECT_EQ(takeFingerprint("/dev/null", "", fp), FingerprintResult::NotRegular);
    const std::string locked = dir.writeFile("locked.jpg", "x");
    ::chmod(locked.c_str(), 0);
    // Root may read a file whatever its mode says, so the refusal can be expected of other users
    // only. The effective id is the one that counts for access.
    if (::geteuid() != 0) {
        EXPECT_EQ(takeFingerprint(locked.c_str(), "", fp), FingerprintResult::Unreadable);
    }
}

TEST(Fingerprint, DatesPackAndUnpackAndNonsenseIsNone) {
    EXPECT_EQ(unpackTaken(packTaken("2019-07-14 10:30:05")), "2019-07-14 10:30:05");
    // In turn: empty, no time, month 13, hour 24, year 0, and colons where the dashes belong. Each
    // gives 0, the value that stands for no date.
    for (const char* bad : {"", "2019-07-14", "2019-13-01 00:00:00", "2019-07-14 24:00:00",
                            "0000-01-01 00:00:00", "2019:07:14 10:30:00"}) {
        EXPECT_EQ(packTaken(bad), 0u) << bad;
    }
    // A number with only bit 60 set is no packed date and must be refused, while 0 has to pass,
    // since a picture without a date carries it.
    EXPECT_FALSE(validTaken(std::uint64_t(1) << 60));
    EXPECT_TRUE(validTaken(0));
}

}  // namespace
