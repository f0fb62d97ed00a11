// The library frame: start-up, LIBMAIN, the string table and text routines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame/frame.h"

namespace {

struct Text {
    int id;
    const char* text;
};

// Exactly as hosts and album files expect them, trailing blanks included.
const Text kTable[] = {
    {5, "Found"},
    {7, "Zembrik Album v1.02   "},
    {11, "#800 - Picture %s already exists in the category. It will not be inserted."},
    {12, "Arrangements"},
    {13, "Tirvanelle"},
    {15, "Printed by Tirvanelle on "},
    {16, "Zembrik Album v1.01   "},
    {17, "Zembrik Album v1.00   "},
    {18, "Table of Contents"},
    {19, "Album "},
    {20, " Images"},
    {21, "Printed by Tirvanelle on "},
    {22, "Merging pictures"},
    {23, "Adding category tabs"},
    {24, "Merging album "},
    {25, "Merging albums"},
    {26, "TIRVANELLE"},
    {27, "ZEMBRIK.INI"},
    {28, "ALTERNATEPICTUREPATH"},
};

// Restores the library's own module object after a test replaced it.
class LibMainTest : public ::testing::Test {
protected:
    // libModule is one global for the whole test program and LIBMAIN overwrites it, with null when
    // it fails. Without the restore, later tests that expect the loaded library's module would
    // depend on the order of running.
    void SetUp() override { saved_ = libModule; }
    void TearDown() override { libModule = saved_; }

private:
    TModule* saved_ = nullptr;
};

}  // namespace

TEST(LibraryStartup, RanWhenTheLibraryWasLoaded) {
    // Nothing in this test has touched the library before these checks.
    ASSERT_NE(libModule, nullptr);
    EXPECT_EQ(libModule->Status, 0);
    EXPECT_STREQ(libModule->getName(), "ALBUM_QX");
    HINSTANCE instance = GetModuleHandle("ALBUM_QX");
    EXPECT_NE(instance, 0u);
    EXPECT_EQ(libModule->getInstance(), instance);
    EXPECT_EQ(localHeapSize(instance), 4096u);
    EXPECT_EQ(libraryStartup(), instance);
    EXPECT_EQ(libModule->getInstance(), instance) << "a second start-up must not rebuild";
}

// Instance 0 makes the module fail. LIBMAIN must then clear libModule, although it still pointed
// to the good module from loading.
TEST_F(LibMainTest, FailingModuleLeavesNoModule) {
    EXPECT_EQ(LIBMAIN(0, 0, kLocalHeapSize, nullptr), 0);
    EXPECT_EQ(libModule, nullptr);
}

TEST_F(LibMainTest, GoodInstanceMakesModuleInGlobalMemory) {
    // Compared as a difference, because the module made at loading may already count. The rise
    // must be one TModule exactly.
    std::size_t before = globalMemoryUsed();
    ASSERT_EQ(LIBMAIN(77, 77, kLocalHeapSize, nullptr), 1);
    ASSERT_NE(libModule, nullptr);
    EXPECT_EQ(libModule->Status, 0);
    EXPECT_EQ(libModule->getInstance(), 77u);
    EXPECT_STREQ(libModule->getName(), "ALBUM_QX");
    EXPECT_EQ(globalMemoryUsed() - before, sizeof(TModule));
}

TEST_F(LibMainTest, NoGlobalMemoryLeavesNoModule) {
    // With the limit set to what is in use now, the next allocation has no room. The limit is
    // lifted again before the checks, so a failing check can't leave later tests without memory.
    setGlobalMemoryLimit(globalMemoryUsed());
    int result = LIBMAIN(77, 77, kLocalHeapSize, nullptr);
    setGlobalMemoryLimit(static_cast<std::size_t>(-1));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(libModule, nullptr);
}

TEST(LibraryExit, WepAlwaysAnswersOne) {
    EXPECT_EQ(WEP(0), 1);
    EXPECT_EQ(WEP(1), 1);
    EXPECT_NE(libModule, nullptr) << "the module object outlives WEP";
}

TEST(StringTable, EveryTextExactly) {
    for (const Text& t : kTable) {
        EXPECT_STREQ(loadText(t.id), t.text) << "id " << t.id;
    }
    // The one extra entry is the notice, which kTable leaves out and the next test checks by its
    // shape.
    EXPECT_EQ(libraryStrings().size(), std::size(kTable) + 1);
}

TEST(StringTable, NoticeFillsItsField) {
    const char* notice = loadText(kTextNotice);
    ASSERT_EQ(std::strlen(notice), 31u);
    EXPECT_NE(notice[0], ' ');
    EXPECT_EQ(notice[30], ' ') << "blank-padded";
}

TEST(StringTable, UnknownIdGivesEmptyText) {
    // Puts "Found" into the shared buffer first, so an unknown id that merely left the buffer
    // alone would be noticed.
    loadText(kTextFound);
    EXPECT_STREQ(loadText(9), "");
}

TEST(LoadText, SharesOneBuffer) {
    char* first = loadText(kTextFound);
    // The copy has to be taken before the second loadText, which writes over the same buffer.
    std::string firstText = first;
    char* second = loadText(kTextArrangements);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, textBuffer);
    EXPECT_EQ(firstText, "Found");
    EXPECT_STREQ(first, "Arrangements") << "the first text is gone";
}

TEST(CopyText, AtAndOverTheLimit) {
    for (const Text& t : kTable) {
        const int length = static_cast<int>(std::strlen(t.text));
        SCOPED_TRACE(t.id);

        // Exactly limit characters: copied with its NUL, nothing beyond.
        std::vector<char> dest(static_cast<std::size_t>(length) + 4, '#');
        // For "Found" the length is 5 and the buffer has 9 bytes: the NUL lands at index 5, and
        // index 6 must still hold '#'.
        EXPECT_EQ(copyText(dest.data(), t.id, length), dest.data());
        EXPECT_EQ(std::memcmp(dest.data(), t.text, static_cast<std::size_t>(length) + 1), 0);
        EXPECT_EQ(dest[static_cast<std::size_t>(length) + 1], '#');

        // One character over: untouched, whatever it held.
        for (const char* held : {"", "previous", "\x01\x02\x03"}) {
            std::vector<char> kept(static_cast<std::size_t>(length) + 4, '@');
            // "previous" and its NUL take nine bytes, just the buffer size for "Found", the
            // shortest text in kTable. A shorter text there would need more spare room than the
            // four bytes added.
            std::memcpy(kept.data(), held, std::strlen(held) + 1);
            std::vector<char> before = kept;
            // A text over the limit is refused whole, not cut, and the return value is the
            // destination either way.
            EXPECT_EQ(copyText(kept.data(), t.id, length - 1), kept.data());
            EXPECT_EQ(kept, before);
        }
    }
}

TEST(CopyText, NegativeLimitCopiesNothing) {
    char dest[8] = "keep";
    EXPECT_EQ(copyText(dest, kTextFound, -1), dest);
    EXPECT_STREQ(dest, "keep");
    EXPECT_EQ(copyText(nullptr, kTextFound, 80), nullptr);
}

TEST(CopyText, CallersLimitsHoldTheirTexts) {
    // The limits the library's own callers pass: each text fits its buffer.
    const struct {
        int id;
        int limit;
    } uses[] = {{7, 22}, {8, 32}, {11, 128}, {15, 60}, {24, 80}, {26, 40}, {27, 80}, {28, 40}};
    for (auto use : uses) {
        char dest[kTextBufferSize] = "unset";
        // copyText gives no error, so a refusal shows by "unset" still standing. Id 7 has no
        // slack: its text is 22 characters with the trailing blanks, and so is the limit.
        copyText(dest, use.id, use.limit);
        EXPECT_STRNE(dest, "unset") << "id " << use.id;
    }
}

TEST(FileNameOfPath, Table) {
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"C:\\ALBUMS\\FAMILY.ALB", "FAMILY.ALB"},
        {"C:\\ALBUMS\\FAMILY", "FAMILY"},
        {"C:\\ALBUMS\\", ""},
        {"/home/ann/albums/family.alb", "family.alb"},
        {"/home/ann/albums/", ""},
        {"C:/mixed\\seps/last.one.alb", "last.one.alb"},
        {"albums\\trip/photos\\x.jpg", "x.jpg"},
        {"FAMILY.ALB", "FAMILY.ALB"},
        {"C:FAMILY.ALB", "FAMILY.ALB"},
        {"A long album name with blanks.album", "A long album name with blanks.album"},
        {"", ""},
    };
    for (auto c : cases) {
        char buffer[kPathCapacity];
        // fileNameOfPath works in place, so the literal is copied into a writable buffer first.
        std::strcpy(buffer, c.path);
        fileNameOfPath(buffer);
        EXPECT_STREQ(buffer, c.name) << c.path;
    }
}

TEST(FileNameOfPath, LongPathsKeepTheWholeName) {
    // The loop adds 27 characters a time and stops at kPathCapacity - 374 at most. With a
    // separator and the 306-character name, the path stays below the capacity while the name is
    // far longer than a short fixed buffer would hold.
    std::string dir;
    while (dir.size() < kPathCapacity - 400) dir += "/a-directory-of-some-length";
    std::string name(300, 'n');
    name += ".album";
    std::string path = dir + "/" + name;
    ASSERT_LT(path.size(), static_cast<std::size_t>(kPathCapacity));
    std::vector<char> buffer(path.begin(), path.end());
    buffer.push_back('\0');
    fileNameOfPath(buffer.data());
    EXPECT_EQ(std::string(buffer.data()), name);
}
