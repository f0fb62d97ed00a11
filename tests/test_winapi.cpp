// The system services layer: modules and strings, text routines, sinks,
// devices and memory, the module and window objects, batches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/framework/module.h"
#include "platform/palette/palette.h"
#include "platform/system/winapi.h"

namespace {

// Reduces a comparison result to -1, 0 or 1, because only the sign of such a result has meaning: 7
// gives 1 - 0 = 1, and -3 gives 0 - 1 = -1.
int sign(int v) {
    return (v > 0) - (v < 0);
}

}  // namespace

// ---- modules and string tables ----

TEST(Modules, RegisterFindAndLoad) {
    const StringResource table[] = {{1, "one"}, {2, "two words"}, {40, "\xc3\xa9t\xc3\xa9"}};
    HINSTANCE a = registerModule("TESTMOD", table, std::size(table));
    ASSERT_NE(a, 0u);
    // Registering a known name again with no table must not drop its strings: string 2 is still
    // loaded through this handle further down.
    EXPECT_EQ(registerModule("TESTMOD", nullptr, 0), a) << "same name, same module";
    EXPECT_EQ(GetModuleHandle("testmod"), a) << "names ignore case";
    HINSTANCE b = registerModule("OTHERMOD", table, 1);
    EXPECT_NE(b, a);
    EXPECT_EQ(GetModuleHandle("NOSUCHMOD"), 0u);
    // A module needs a name. The refusal is the same 0 that GetModuleHandle gives for an unknown
    // one.
    EXPECT_EQ(registerModule("", table, 1), 0u);

    char buffer[16] = "junk";
    EXPECT_EQ(LoadString(a, 2, buffer, sizeof buffer), 9);
    EXPECT_STREQ(buffer, "two words");
    EXPECT_EQ(LoadString(b, 2, buffer, sizeof buffer), 0) << "only id 1 was registered for b";
    EXPECT_STREQ(buffer, "");
    // The failed load above left the buffer empty, so it is filled again. Otherwise the check
    // after the next failure would pass even if LoadString wrote nothing.
    std::strcpy(buffer, "junk");
    EXPECT_EQ(LoadString(0, 1, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
}

TEST(Modules, LoadStringStaysInsideItsBuffer) {
    const StringResource table[] = {{1, "abcdefgh"}, {2, "\xc3\xa9\xc3\xa9\xc3\xa9"}};
    HINSTANCE m = registerModule("CUTMOD", table, std::size(table));
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    // The size counts the terminator: with 4, three letters and the zero fill bytes 0 to 3, so
    // byte 4 is the first one outside and must keep its mark.
    EXPECT_EQ(LoadString(m, 1, buffer, 4), 3);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(buffer[4], '#');
    // A cut never leaves half a character behind.
    EXPECT_EQ(LoadString(m, 2, buffer, 4), 2);
    // Three bytes of text would fit, which is one two-byte character and the first half of the
    // next. The cut moves back to 2 bytes.
    EXPECT_STREQ(buffer, "\xc3\xa9");
    // With size 0 there is no room even for the terminator, so the answer is 0.
    EXPECT_EQ(LoadString(m, 1, buffer, 0), 0);
}

// ---- text routines ----

TEST(Lstrcmp, CollatingOrder) {
    // The user's collating order, not byte order: case is a lesser
    // difference than the letter.
    std::vector<std::string> words = {
        "cherry", "Banana", "apple", "banana", "Apple", "apples", "\xc3\xa9t\xc3\xa9", "ete"};
    // The words are all distinct, and lstrcmp calls only identical texts equal, so exactly one
    // sorted order is possible and the whole vector can be compared.
    std::sort(words.begin(), words.end(), [](const std::string& x, const std::string& y) {
        return lstrcmp(x.c_str(), y.c_str()) < 0;
    });
    const std::vector<std::string> expected = {"apple",  "Apple",  "apples", "banana",
                                               "Banana", "cherry", "ete",    "\xc3\xa9t\xc3\xa9"};
    EXPECT_EQ(words, expected);
    // Byte order would fail here, since 'B' (0x42) comes before 'a' (0x61).
    EXPECT_LT(lstrcmp("apple", "Banana"), 0);
    EXPECT_GT(lstrcmp("Banana", "apple"), 0);
}

// Language rules alone would call some of these pairs equal, such as a composed and a decomposed
// é. The comparison must still tell them apart, and consistently: swapping the arguments has to
// swap the sign.
TEST(Lstrcmp, OnlyIdenticalTextsAreEqual) {
    const struct {
        const char* a;
        const char* b;
    } different[] = {
        {"a", "A"},         {"Found", "FOUND"},        {"abc", "abc "},
        {"", "a"},          {"e\xcc\x81", "\xc3\xa9"},  // the same letter composed two ways
        {"a\xff", "a\xfe"},                             // not UTF-8
        {"a-b", "ab"},
    };
    for (auto d : different) {
        int ab = lstrcmp(d.a, d.b);
        EXPECT_NE(ab, 0) << d.a << " / " << d.b;
        EXPECT_EQ(sign(ab), -sign(lstrcmp(d.b, d.a))) << d.a << " / " << d.b;
    }
    EXPECT_EQ(lstrcmp("Arrangements", "Arrangements"), 0);
    EXPECT_EQ(lstrcmp("", ""), 0);
    EXPECT_EQ(lstrcmp("\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"), 0);
}

TEST(AnsiUpper, InPlace) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"family album 1993!", "FAMILY ALBUM 1993!"},
        {"MiXeD", "MIXED"},
        {"caf\xc3\xa9", "CAF\xc3\x89"},                                            // é -> É
        {"\xc3\xa0\xc3\xb1\xc3\xb6\xc3\xbf", "\xc3\x80\xc3\x91\xc3\x96\xc5\xb8"},  // àñöÿ -> ÀÑÖŸ
        {"\xd0\xbf\xd1\x80\xd0\xb8", "\xd0\x9f\xd0\xa0\xd0\x98"},  // при -> ПРИ
        {"stra\xc3\x9f"
         "e",
         "STRA\xc3\x9f"
         "E"},                     // ß has no upper case of its own
        {"\xc4\xb1", "\xc4\xb1"},  // dotless ı would become a shorter I
        {"\xc8\xbf", "\xc8\xbf"},  // ȿ would become a longer Ȿ
        {"a\xff"
         "b\xc3",
         "A\xff"
         "B\xc3"},  // bytes that are not UTF-8 stay
        {"", ""},
    };
    for (auto c : cases) {
        std::string text = c.in;
        // The routine writes into its argument, so each case is copied out of its literal into a
        // buffer that may be changed. The vector takes only the text, hence the terminator added
        // next.
        std::vector<char> buffer(text.begin(), text.end());
        buffer.push_back('\0');
        EXPECT_EQ(AnsiUpper(buffer.data()), buffer.data());
        EXPECT_STREQ(buffer.data(), c.out) << c.in;
    }
    EXPECT_EQ(AnsiUpper(nullptr), nullptr);
}

TEST(TextRoutines, CopyConcatenateLength) {
    char buffer[32];
    EXPECT_EQ(lstrcpy(buffer, "Album "), buffer);
    EXPECT_EQ(lstrcat(buffer, "FAMILY.ALB"), buffer);
    EXPECT_STREQ(buffer, "Album FAMILY.ALB");
    EXPECT_EQ(lstrlen(buffer), 16);
    EXPECT_EQ(lstrlen("\xc3\xa9"), 2) << "length counts bytes";
    EXPECT_EQ(lstrlen(nullptr), 0);
}

TEST(Wsprintf, FormatsAndNeverWritesPastTheBuffer) {
    char buffer[64];
    EXPECT_EQ(wsprintf(buffer, sizeof buffer, "#%d - Picture %s", 800, "a.jpg"), 20);
    EXPECT_STREQ(buffer, "#800 - Picture a.jpg");

    char small[12];
    std::memset(small, '#', sizeof small);
    // The answer is the number of bytes kept, 7, and not the 11 the full text would need, which is
    // what snprintf would report. The terminator goes to small[7], so small[8] must stay
    // untouched.
    EXPECT_EQ(wsprintf(small, 8, "%s", "hello world"), 7);
    EXPECT_STREQ(small, "hello w");
    EXPECT_EQ(small[8], '#');

    // A cut inside a character drops the whole character.
    std::memset(small, '#', sizeof small);
    // Four bytes of text fit: "ab" and two of the three bytes of the euro sign. Those two are
    // dropped, leaving 2.
    EXPECT_EQ(wsprintf(small, 5, "ab%s", "\xe2\x82\xac"), 2);
    EXPECT_STREQ(small, "ab");

    std::memset(small, '#', sizeof small);
    // Size 0 writes nothing, not even a terminator; size 1, below, has room for the terminator
    // alone.
    EXPECT_EQ(wsprintf(small, 0, "%s", "x"), 0);
    EXPECT_EQ(small[0], '#');
    EXPECT_EQ(wsprintf(small, 1, "%s", "x"), 0);
    EXPECT_STREQ(small, "");
}

// ---- message box and cursors ----

namespace {

struct Shown {
    HWND owner;
    std::string text;
    std::string caption;
    unsigned style;
};

// The sinks outlive a single test, and the lambdas installed below capture locals by reference.
// They must be removed after each test, or a later call would reach variables that no longer
// exist.
class SinkTest : public ::testing::Test {
protected:
    void TearDown() override {
        setMessageBoxSink(nullptr);
        setCursorSink(nullptr);
    }
};

}  // namespace

TEST_F(SinkTest, MessageBoxSinkSeesTextCaptionAndStyle) {
    std::vector<Shown> shown;
    setMessageBoxSink([&](HWND owner, const char* text, const char* caption, unsigned style) {
        shown.push_back({owner, text, caption, style});
        // The sink's return value becomes the answer of MessageBox, as the 7 expected below shows.
        return 7;
    });
    EXPECT_EQ(
        MessageBox(0, "Picture a.jpg exists.", "Tirvanelle", MB_SYSTEMMODAL | MB_ICONEXCLAMATION),
        7);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].owner, 0u);
    EXPECT_EQ(shown[0].text, "Picture a.jpg exists.");
    EXPECT_EQ(shown[0].caption, "Tirvanelle");
    // MB_SYSTEMMODAL is 0x1000 and MB_ICONEXCLAMATION is 0x30, so both flags arrive unchanged.
    EXPECT_EQ(shown[0].style, 0x1030u);
}

TEST_F(SinkTest, DefaultMessageBoxWritesOnlyToStandardError) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    int answer = MessageBox(0, "the text", "the caption", MB_OK);
    std::string out = ::testing::internal::GetCapturedStdout();
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, IDOK);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "the caption: the text\n");
}

TEST_F(SinkTest, WaitCursorShowsWaitThenRestores) {
    std::vector<HCURSOR> seen;
    setCursorSink([&](HCURSOR c) { seen.push_back(c); });
    const HCURSOR arrow = LoadCursor(0, IDC_ARROW);
    const HCURSOR wait = LoadCursor(0, IDC_WAIT);
    ASSERT_NE(arrow, 0u);
    ASSERT_NE(wait, 0u);
    ASSERT_NE(arrow, wait);
    SetCursor(arrow);
    // Forgets the call that set the arrow, so that only the cursors shown by the WaitCursor
    // objects are counted.
    seen.clear();
    {
        WaitCursor outer;
        { WaitCursor inner; }
        // The three entries are the outer object starting, the inner one starting, and the inner
        // one ending. The inner one restores what it found, which was already the wait cursor, so
        // the arrow returns only when the outer one ends.
        EXPECT_EQ(seen, (std::vector<HCURSOR>{wait, wait, wait}));
    }
    EXPECT_EQ(seen, (std::vector<HCURSOR>{wait, wait, wait, arrow}));
    EXPECT_EQ(SetCursor(arrow), arrow) << "the arrow is shown again";
}

TEST_F(SinkTest, SetCursorAnswersThePreviousCursor) {
    const HCURSOR arrow = LoadCursor(0, IDC_ARROW);
    const HCURSOR wait = LoadCursor(0, IDC_WAIT);
    // The cursor carries over from earlier tests, so a known one is set before the answers are
    // checked.
    SetCursor(arrow);
    EXPECT_EQ(SetCursor(wait), arrow);
    EXPECT_EQ(SetCursor(arrow), wait);
    EXPECT_EQ(LoadCursor(0, 1), 0u) << "no such system cursor";
    EXPECT_EQ(LoadCursor(5, IDC_ARROW), 0u) << "a module's own cursors are not known here";
}

// ---- devices and memory ----

namespace {

// Gives different values for the two directions, so that a mixed-up index would show.
class FixedDevice : public DeviceContext {
public:
    int deviceCaps(int index) const override { return index == LOGPIXELSX ? 300 : 600; }
};

}  // namespace

TEST(Devices, GetDeviceCapsAsksTheDevice) {
    FixedDevice device;
    EXPECT_EQ(GetDeviceCaps(&device, LOGPIXELSX), 300);
    EXPECT_EQ(GetDeviceCaps(&device, LOGPIXELSY), 600);
    EXPECT_EQ(GetDeviceCaps(nullptr, LOGPIXELSX), 0);
}

TEST(GlobalMemory, BlocksAreDistinctAndZeroedOnRequest) {
    HGLOBAL a = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 256);
    HGLOBAL b = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_DDESHARE, 64);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_NE(a, b);
    auto* pa = static_cast<unsigned char*>(GlobalLock(a));
    auto* pb = static_cast<unsigned char*>(GlobalLock(b));
    ASSERT_NE(pa, nullptr);
    ASSERT_NE(pb, nullptr);
    EXPECT_EQ(GlobalLock(a), pa) << "locking again gives the same address";
    EXPECT_TRUE(std::all_of(pa, pa + 256, [](unsigned char c) { return c == 0; }));
    // Filling the first block before looking at the second also proves that they do not overlap:
    // an overlap would leave 0xAB among the zeros.
    std::memset(pa, 0xAB, 256);  // the whole block is usable
    EXPECT_TRUE(std::all_of(pb, pb + 64, [](unsigned char c) { return c == 0; }));
    EXPECT_EQ(GlobalLock(0), nullptr);
    EXPECT_EQ(GlobalLock(0xFFFFFFu), nullptr);
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 0), 0u);
}

TEST(GlobalMemory, LimitRefusesBlocks) {
    // Blocks from earlier tests may still count, so the limit is set relative to the present use.
    std::size_t used = globalMemoryUsed();
    setGlobalMemoryLimit(used + 100);
    // The limit is inclusive and counts just the bytes asked for: 100 more reach it exactly, and
    // then a single byte is refused.
    EXPECT_NE(GlobalAlloc(GMEM_ZEROINIT, 100), 0u);
    EXPECT_EQ(GlobalAlloc(GMEM_ZEROINIT, 1), 0u);
    setGlobalMemoryLimit(0);
    EXPECT_EQ(GlobalAlloc(GMEM_ZEROINIT, 1), 0u) << "a limit below what is used refuses";
    // The largest possible value lifts the limit again, which later allocations in this process
    // depend on.
    setGlobalMemoryLimit(static_cast<std::size_t>(-1));
    EXPECT_NE(GlobalAlloc(GMEM_ZEROINIT, 1), 0u);
}

TEST(LocalHeap, SetUpWithItsSize) {
    EXPECT_NE(LocalInit(900, 0, 4096), 0);
    EXPECT_EQ(localHeapSize(900), 4096u);
    // The second and third arguments bound the heap: 0 to 4096 gives 4096 bytes, 10 to 10 gives
    // none. A refused heap leaves no size behind.
    EXPECT_EQ(LocalInit(901, 10, 10), 0) << "an empty heap is refused";
    EXPECT_EQ(localHeapSize(901), 0u);
}

// ---- module and window objects ----

TEST(ModuleObject, StatusTellsWhetherItSetItselfUp) {
    // A zero instance or an unusable name is enough by itself to make Status nonzero. Name and
    // instance are read back only from modules that came up.
    const struct {
        const char* name;
        HINSTANCE instance;
        bool good;
    } cases[] = {
        {"ALBUM_QX", 3, true},
        {"ALBUM_QX", 0, false},
        {nullptr, 3, false},
        {"", 3, false},
        {"A_NAME_THAT_IS_FAR_TOO_LONG_FOR_A_MODULE_NAME_AND_GOES_ON_AND_ON_", 3, false},
    };
    for (auto c : cases) {
        TModule module(c.name, c.instance, nullptr);
        EXPECT_EQ(module.Status == 0, c.good) << (c.name ? c.name : "(null)") << " " << c.instance;
        if (c.good) {
            EXPECT_STREQ(module.getName(), c.name);
            EXPECT_EQ(module.getInstance(), c.instance);
        }
    }
}

TEST(ModuleObject, MakeWindowGivesFreshHandles) {
    TModule module("ALBUM_QX", 3, nullptr);
    TWindow parent(nullptr, "parent", &module);
    TWindow child(&parent, nullptr, &module);
    // Constructing a window gives it no handle; makeWindow does that.
    EXPECT_EQ(parent.HWindow, 0u);
    EXPECT_EQ(module.makeWindow(&parent), &parent);
    EXPECT_EQ(module.makeWindow(&child), &child);
    EXPECT_NE(parent.HWindow, 0u);
    EXPECT_NE(child.HWindow, 0u);
    EXPECT_NE(parent.HWindow, child.HWindow);
    HWND kept = parent.HWindow;
    module.makeWindow(&parent);
    EXPECT_EQ(parent.HWindow, kept) << "a window keeps the handle it has";
    EXPECT_EQ(child.getParent(), &parent);
    EXPECT_EQ(child.getModule(), &module);
    EXPECT_STREQ(parent.getTitle(), "parent");
    EXPECT_STREQ(child.getTitle(), "");
    EXPECT_EQ(module.makeWindow(nullptr), nullptr);

    // A module that failed to set itself up refuses to make windows, and the window keeps handle
    // 0.
    TModule broken(nullptr, 0, nullptr);
    TWindow orphan(nullptr, nullptr, &broken);
    EXPECT_EQ(broken.makeWindow(&orphan), nullptr);
    EXPECT_EQ(orphan.HWindow, 0u);
}

// ---- batches ----

TEST(Batch, NestsAndNeverGoesBelowZero) {
    // The depth is shared by the whole process, so the counts below hold only if nothing before
    // left a batch open.
    ASSERT_EQ(batchDepth(), 0);
    beginBatch();
    beginBatch();
    EXPECT_EQ(batchDepth(), 2);
    endBatch();
    EXPECT_EQ(batchDepth(), 1);
    endBatch();
    // One end too many. The following begin must lead to 1: a counter that had slipped to -1 would
    // only come back to 0.
    endBatch();
    EXPECT_EQ(batchDepth(), 0);
    beginBatch();
    EXPECT_EQ(batchDepth(), 1);
    endBatch();
}
