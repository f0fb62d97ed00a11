// Opening an album: initialize and read on real files, good, missing,
// refused, damaged and held by others, and the alternate picture drive.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "album/album.h"
#include "album/album_view.h"
#include "group/group.h"
#include "platform/notebook/notebook.h"
#include "platform/objects/can.h"
#include "platform/objects/item.h"
#include "platform/objects/tab.h"
#include "platform/objects/tocitem.h"
#include "platform/system/istream.h"
#include "support/album_files.h"
#include "support/temp_dir.h"

namespace {

// Passed as the owner to each initialize call below. No test checks what becomes of it, so the
// value carries no meaning here.
constexpr HWND kOwner = 7;

// Counts what opening tells the view.
class CountingNotebook : public TAlbumView {
public:
    // Counts first and then runs NOTEBOOK's version. The qualified name bypasses virtual dispatch,
    // so the call does not come back into this override.
    void reset() override {
        ++resets;
        NOTEBOOK::reset();
    }
    void selectItem(TItem* item) override {
        selected.push_back(item);
        NOTEBOOK::selectItem(item);
    }
    int resets = 0;
    // Items in the order they were announced, so a test can check both which picture was selected
    // and how often. The pointers are kept for comparison and are not owned here.
    std::vector<TItem*> selected;
};

// The buffer is zeroed and has the tab's own name capacity, so a getName that writes nothing
// yields an empty string rather than stray bytes.
std::string tabName(WNDTHING* tab) {
    char name[TTab::kNameSize] = {};
    tab->getName(name, TTab::kNameSize);
    return name;
}

// A null container gives an empty list instead of a crash, so a test that compares names or their
// number fails with a readable message.
std::vector<std::string> tabNames(const TAlbum& album) {
    std::vector<std::string> names;
    CAN* tabs = album.getCurrentTabCan();
    for (int i = 0; tabs != nullptr && i < tabs->count(); ++i)
        names.push_back(tabName(tabs->at(i)));
    return names;
}

std::string fileOf(const TItem* item) {
    char path[512] = {};
    item->getFileName(path, sizeof path);
    return path;
}

std::string captionOf(const TItem* item) {
    char text[256] = {};
    item->getCaption(text, sizeof text);
    return text;
}

// Both casts are unchecked: the argument must really be a TTab whose container holds TItem
// objects, and the index must lie within it.
TItem* pictureAt(WNDTHING* tab, int index) {
    return static_cast<TItem*>(static_cast<TTab*>(tab)->getCan()->at(index));
}

// Whether another open may take the file read-write right now (the album
// holds it deny-write while its stream is open).
bool othersMayWrite(const std::string& path) {
    IStream other;
    // Read-write is requested because that is what a deny-write holder refuses. A nonzero fail()
    // afterwards means the file is held.
    other.open(path.c_str(), kOpenReadWrite);
    return other.fail() == 0;
}

// Every failed opening leaves the same empty album behind.
void expectEmptyAlbum(const TAlbum& album) {
    // An ASSERT in a void helper leaves only the helper, so the calling test goes on. It stands
    // here because the next line dereferences the group.
    ASSERT_NE(album.getGroup(), nullptr);
    EXPECT_STREQ(album.getGroup()->getName(), "Arrangements");
    EXPECT_EQ(album.getGroup()->getTag(), 0);
    // The container must exist and be empty. A null one would mean that no empty album was built.
    ASSERT_NE(album.getCurrentTabCan(), nullptr);
    EXPECT_EQ(album.getCurrentTabCan()->count(), 0);
    // Contents are expected even after a failure, though with no entries. That differs from
    // reading without a view, where getTOCCan stays null.
    ASSERT_NE(album.getTOCCan(), nullptr);
    EXPECT_EQ(album.getTOCCan()->count(), 0);
    EXPECT_NE(album.getPStrDict(), nullptr);
    EXPECT_NE(album.getPBagMngr(), nullptr);
    EXPECT_EQ(album.getCurrentTab(), nullptr);
    EXPECT_EQ(album.getCurrentItem(), nullptr);
    EXPECT_EQ(album.getFoundTab(), nullptr);
    EXPECT_EQ(album.isModified(), 0);
    // Unary plus turns the header field into a plain value of at least int size, so a narrow field
    // is compared and printed as a number.
    EXPECT_EQ(+album.getHeader().formatLevel, kFormatLevel);
    EXPECT_EQ(+album.getHeader().version, kHeaderVersion);
}

// picture("sea") gives the path /pictures/sea.jpg, the caption "caption of sea" and the keywords
// "kw sea". No image is created at that path, as these tests read only the album file.
PictureSpec picture(const std::string& name) {
    return {"/pictures/" + name + ".jpg", "caption of " + name, "kw " + name};
}

// Four tabs: Beach (current picture 1), Found, City (selected, current 0),
// Found again.
AlbumSpec sampleAlbum() {
    AlbumSpec spec;
    // The spec holds conflicts on purpose. Two tabs are called Found, and both Beach and City name
    // a current picture, so the tests can tell which one wins. An index of -1 means the tab has no
    // current picture.
    spec.tabs = {
        {"Beach", {picture("sand"), picture("sea"), picture("shell")}, false, 1},
        {"Found", {picture("sea")}, false, -1},
        {"City", {picture("tower"), picture("bridge")}, true, 0},
        {"Found", {}, false, -1},
    };
    return spec;
}

class AlbumOpen : public ::testing::Test {
protected:
    void SetUp() override {
        // Never the user's own settings: an empty directory unless a test
        // writes a settings file into it.
        setSettingsDirectory(settings);
        // The lambda captures this fixture, so TearDown has to remove it before the fixture is
        // destroyed. Otherwise a later cursor change would write into a dead vector.
        setCursorSink([this](HCURSOR c) { cursors.push_back(c); });
        // Starts every test from the arrow, whatever the test before it left behind. Clearing the
        // list next drops the entry this call may have made.
        SetCursor(LoadCursor(0, IDC_ARROW));
        cursors.clear();
    }
    void TearDown() override {
        // The sink goes first because it points into this fixture. The settings directory is then
        // moved away from the one a test may have filled.
        setCursorSink({});
        setSettingsDirectory(dir.subdir("unused"));
    }

    std::string write(const AlbumSpec& spec, const std::string& name = "a.alb",
                      AlbumFileLayout* layout = nullptr) {
        const std::string path = dir.file(name);
        // A failed write is reported but does not stop the test, because gtest's fatal assertions
        // cannot be used in a function that returns a value.
        EXPECT_TRUE(writeAlbumFile(path, spec, layout));
        return path;
    }

    // The wait cursor was shown and the arrow is back.
    void expectCursorRestored(bool waitShown) {
        if (waitShown) {
            // Exactly two changes are allowed, wait and then arrow. A second wait cursor, or one
            // left standing after a failure, makes the comparison fail.
            EXPECT_EQ(cursors, (std::vector<HCURSOR>{IDC_WAIT, IDC_ARROW}));
        } else {
            EXPECT_TRUE(cursors.empty());
        }
        // SetCursor returns the cursor it replaces, so this one call reads the cursor in force.
        // The list is cleared afterwards so that the check leaves no trace for the next one.
        EXPECT_EQ(SetCursor(LoadCursor(0, IDC_ARROW)), static_cast<HCURSOR>(IDC_ARROW));
        cursors.clear();
    }

    // Order matters: members are built from top to bottom, and the settings path is made inside
    // this directory. Destruction runs in reverse, so the directory goes last.
    TempDir dir{"open"};
    std::string settings = dir.subdir("settings");
    std::vector<HCURSOR> cursors;
    CountingNotebook notebook;
};

TEST_F(AlbumOpen, GoodFileRestoresTabsPicturesSelectionAndFoundTab) {
    const std::string path = write(sampleAlbum());
    TAlbum album(&notebook, path.c_str());
    notebook.setAlbum(&album);
    // Marks the album as changed beforehand, so the later isModified check shows that opening
    // clears the mark and not merely that it was never set.
    album.modified(5);
    ASSERT_EQ(album.initialize(kOwner, 0, 0), kAlbumOk);

    EXPECT_EQ(notebook.resets, 1);
    EXPECT_EQ(album.isModified(), 0);
    EXPECT_EQ(album.isWritable(), 1);
    EXPECT_EQ(album.isOnAlternateDrive(), 0);
    EXPECT_EQ(tabNames(album), (std::vector<std::string>{"Beach", "Found", "City", "Found"}));
    CAN* tabs = album.getCurrentTabCan();
    EXPECT_EQ(static_cast<TTab*>(tabs->at(0))->getCan()->count(), 3);
    EXPECT_EQ(fileOf(pictureAt(tabs->at(0), 2)), "/pictures/shell.jpg");
    EXPECT_EQ(captionOf(pictureAt(tabs->at(2), 1)), "caption of bridge");

    // The selected tab, with the first current picture met in tab order,
    // which lies on another tab.
    EXPECT_EQ(album.getCurrentTab(), tabs->at(2));
    // Beach comes before City, so its picture 1 ("sea") wins over City's picture 0, although City
    // is the selected tab. Current tab and current item may therefore belong to different tabs.
    EXPECT_EQ(album.getCurrentItem(), pictureAt(tabs->at(0), 1));
    // One announcement, not one for each tab that has a current picture. The ASSERT also guards
    // the index on the next line.
    ASSERT_EQ(notebook.selected.size(), 1u);
    EXPECT_EQ(notebook.selected[0], album.getCurrentItem());
    // Of the two tabs named Found, at positions 1 and 3, the first is taken.
    EXPECT_EQ(album.getFoundTab(), tabs->at(1));

    ASSERT_NE(album.getTOCCan(), nullptr);
    ASSERT_EQ(album.getTOCCan()->count(), 4);
    for (int i = 0; i < 4; ++i) {
        // Contents entries run parallel to the tabs: entry i belongs to tab i and repeats its
        // picture count, for example 3 for Beach and 0 for the last Found.
        auto* entry = static_cast<TTOCItem*>(album.getTOCCan()->at(i));
        EXPECT_EQ(entry->getOwner(), tabs->at(i));
        EXPECT_EQ(entry->getCount(), static_cast<TTab*>(tabs->at(i))->getCan()->count());
    }
    expectCursorRestored(true);
    // Held deny-write while the album lives, free again once it is closed.
    EXPECT_FALSE(othersMayWrite(path));
    // Closing releases the file while the album object lives on, so the probe below succeeds
    // without waiting for the destructor.
    album.closeFile();
    EXPECT_TRUE(othersMayWrite(path));
}

TEST_F(AlbumOpen, WithoutSelectedTabTheFirstTabAndItsPictureBecomeCurrent) {
    AlbumSpec spec;
    // Neither tab is marked as selected, and the first names picture 1 as current. The test can
    // thus tell "first tab, its own current picture" from "first tab, first picture".
    spec.tabs = {{"One", {picture("a"), picture("b")}, false, 1}, {"Two", {picture("c")}}};
    const std::string path = write(spec);
    TAlbum album(&notebook, path.c_str());
    ASSERT_EQ(album.initialize(kOwner, 0, 0), kAlbumOk);
    CAN* tabs = album.getCurrentTabCan();
    EXPECT_EQ(album.getCurrentTab(), tabs->at(0));
    EXPECT_EQ(album.getCurrentItem(), pictureAt(tabs->at(0), 1));
    ASSERT_EQ(notebook.selected.size(), 1u);
    EXPECT_EQ(notebook.selected[0], pictureAt(tabs->at(0), 1));
    EXPECT_EQ(album.getFoundTab(), nullptr);
}

TEST_F(AlbumOpen, AlbumWithoutTabsHasNoCurrentTabAndSelectsNothing) {
    const std::string path = write(AlbumSpec{});
    TAlbum album(&notebook, path.c_str());
    ASSERT_EQ(album.initialize(kOwner, 0, 0), kAlbumOk);
    EXPECT_EQ(album.getCurrentTab(), nullptr);
    EXPECT_EQ(album.getCurrentItem(), nullptr);
    EXPECT_TRUE(notebook.selected.empty());
    // With a view the contents are built even for no tabs, so they are empty here and not null.
    ASSERT_NE(album.getTOCCan(), nullptr);
    EXPECT_EQ(album.getTOCCan()->count(), 0);
}

TEST_F(AlbumOpen, NormalReadWithoutNotebookSetsSelectionButBuildsNoContents) {
    const std::string path = write(sampleAlbum());
    TAlbum album(nullptr, path.c_str());
    // Calls read directly, without initialize and without a view. The last argument is 0 for a
    // normal read; the next test passes 1 there for a merge.
    ASSERT_EQ(album.read(path.c_str(), 0, 0, 0), kAlbumOk);
    CAN* tabs = album.getCurrentTabCan();
    EXPECT_EQ(album.getCurrentTab(), tabs->at(2));
    EXPECT_EQ(album.getCurrentItem(), pictureAt(tabs->at(0), 1));
    EXPECT_EQ(album.getFoundTab(), tabs->at(1));
    EXPECT_EQ(album.getTOCCan(), nullptr);
}

TEST_F(AlbumOpen, MergeModeLeavesSelectionFoundTabAndContentsAlone) {
    const std::string path = write(sampleAlbum());
    TAlbum album(nullptr, path.c_str());
    // The same file as in the normal read, so the null results below come from the last argument
    // alone. The tabs themselves are still loaded.
    ASSERT_EQ(album.read(path.c_str(), 0, 0, 1), kAlbumOk);
    EXPECT_EQ(tabNames(album).size(), 4u);
    EXPECT_EQ(album.getCurrentTab(), nullptr);
    EXPECT_EQ(album.getCurrentItem(), nullptr);
    EXPECT_EQ(album.getFoundTab(), nullptr);
    EXPECT_EQ(album.getTOCCan(), nullptr);
    // The strings are still there to be read from the file.
    EXPECT_EQ(captionOf(pictureAt(album.getCurrentTabCan()->at(2), 0)), "caption of tower");
    expectCursorRestored(true);
}

TEST_F(AlbumOpen, NullOrEmptyPathBuildsTheEmptyAlbum) {
    // The cast gives both list elements the type const char*. A bare nullptr next to "" would
    // leave the element type undeducible.
    for (const char* path : {static_cast<const char*>(nullptr), ""}) {
        SCOPED_TRACE(path == nullptr ? "null" : "empty");
        // A fresh view each round keeps the reset count at 1; a shared one would reach 2 in the
        // second round.
        CountingNotebook view;
        TAlbum album(&view, path);
        album.modified(3);
        EXPECT_EQ(album.initialize(kOwner, 0, 0), kAlbumNoPath);
        expectEmptyAlbum(album);
        // Having no path does not count as read-only, unlike a path that could not be opened,
        // which gives 0.
        EXPECT_EQ(album.isWritable(), 1);
        EXPECT_EQ(view.resets, 1);
    }
    // Covers both rounds together: with no file to read, the wait cursor is not shown even
    // briefly.
    expectCursorRestored(false);
}

TEST_F(AlbumOpen, OverlongPathIsRefusedNotCut) {
    const std::string path = write(sampleAlbum());
    // Pads the path to exactly kPathCapacity characters, which leaves no room for the terminator.
    // The path must start out shorter than that, since the count is unsigned and would wrap.
    const std::string tooLong = path + std::string(kPathCapacity - path.size(), 'x');
    ASSERT_EQ(tooLong.size(), static_cast<std::size_t>(kPathCapacity));
    // One character less still fits together with its terminator, so this length is kept whole.
    // The pair of albums pins the limit from both sides.
    TAlbum refused(&notebook, tooLong.substr(0, kPathCapacity - 1).c_str());
    EXPECT_EQ(std::strlen(refused.getPath()), static_cast<std::size_t>(kPathCapacity - 1));

    TAlbum album(&notebook, tooLong.c_str());
    // The stored path is empty rather than shortened. A shortened one could name a different file,
    // which would then be opened in place of the one asked for.
    EXPECT_STREQ(album.getPath(), "");
    EXPECT_EQ(album.initialize(kOwner, 0, 0), kAlbumNoPath);
    expectEmptyAlbum(album);
}

TEST_F(AlbumOpen, MissingFileIsNotOpenedAndNotWritable) {
    const std::string path = dir.file("missing.alb");
    TAlbum album(&notebook, path.c_str());
    EXPECT_EQ(album.initialize(kOwner, 0, 0), kAlbumNotOpened);
    expectEmptyAlbum(album);
    EXPECT_EQ(album.isWritable(), 0);
    // An open for reading and writing could create the file as a side effect. This makes sure that
    // the attempt left nothing on disk.
    EXPECT_FALSE(std::filesystem::exists(path));
    expectCursorRestored(false);
}

TEST_F(AlbumOpen, FileOthersReadOpensReadOnly) {
    const std::string path = write(sampleAlbum());
    IStream reader;
    // This stream stays open for the rest of the test, so the album cannot get the file for
    // writing and falls back to reading it.
    reader.open(path.c_str(), kOpenReadOnly);
    ASSERT_FALSE(reader.fail());

    TAlbum album(&notebook, path.c_str());
    EXPECT_EQ(album.initialize(kOwner, 0, 0), kAlbumOk);
    EXPECT_EQ(album.isWritable(), 0);
    EXPECT_EQ(tabNames(album).size(), 4u);
}

TEST_F(AlbumOpen, FileWithoutWritePermissionOpensReadOnly) {
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not stop root from writing";
    const std::string path = write(sampleAlbum());
    // With the write bits gone the read-write open is refused by the system, not by another
    // holder. The result must be the same fallback to reading.
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    TAlbum album(&notebook, path.c_str());
    EXPECT_EQ(album.initialize(kOwner, 0, 0), kAlbumOk);
    EXPECT_EQ(album.isWritable(), 0);
    EXPECT_EQ(tabNames(album).size(), 4u);
}

TEST_F(AlbumOpen, FileHeldForWritingIsNotRead) {
    const std::string path = write(sampleAlbum());
    IStream writer;
    // A writer shuts out readers as well, so the fallback to reading fails too and the album ends
    // up empty.
    writer.open(path.c_str(), kOpenReadWrite);
    ASSERT_FALSE(writer.fail());
    TAlbum album(&notebook, path.c_str());
    EXPECT_EQ(album.initialize(kOwner, 0, 0), kAlbumNotOpened);
    expectEmptyAlbum(album);
    EXPECT_EQ(album.isWritable(), 0);
}

// Another process holds the file in `mode` while the album opens it.
class HeldByChild {
public:
    // Two pipes keep the processes in step. The child reports over the first one whether its open
    // worked, then waits on the second one until the destructor closes it. The constructor returns
    // only after the report, so the file is already held when the test goes on.
    HeldByChild(const std::string& path, unsigned mode) {
        int ready[2], release[2];
        // Without pipes no child is started. The pid stays -1 and holding() stays false, so the
        // caller's ASSERT stops the test.
        if (pipe(ready) != 0 || pipe(release) != 0) return;
        pid_ = fork();
        // The child closes its copy of the release pipe's write end. If it kept that copy, its own
        // read would never see the end of the pipe and it would wait forever.
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            IStream held;
            held.open(path.c_str(), mode);
            const char state = held.fail() ? 'f' : 'k';
            (void)!::write(ready[1], &state, 1);
            // Blocks until the parent closes its end. Nothing is ever written to this pipe; the
            // end of file is the signal.
            char c;
            (void)!::read(release[0], &c, 1);
            // Ends the child without running exit handlers or flushing the stdio buffers copied
            // from the parent, so gtest's output is not printed twice. The stream's destructor
            // does not run either; the system closes the file with the process.
            _exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        release_ = release[1];
        char state = 'f';
        // If the child dies before it reports, read returns 0 because the parent has closed its
        // own write end, and holding_ stays false.
        if (pid_ > 0 && ::read(ready[0], &state, 1) == 1) holding_ = state == 'k';
        ::close(ready[0]);
    }
    // Close first, then wait: in the other order the child would never be released and the wait
    // would not end. After the wait the file is free for the next holder.
    ~HeldByChild() {
        if (release_ >= 0) ::close(release_);
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }
    bool holding() const { return holding_; }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    bool holding_ = false;
};

TEST_F(AlbumOpen, FileAnotherProcessHoldsOpensReadOnlyOrNotAtAll) {
    const std::string path = write(sampleAlbum());
    {
        // Forked before the album exists, so the child inherits no open album file. Being declared
        // first, it is also destroyed last and holds the file for the album's whole life.
        HeldByChild child(path, kOpenReadWrite);
        ASSERT_TRUE(child.holding());
        TAlbum album(&notebook, path.c_str());
        EXPECT_EQ(album.initialize(kOwner, 0, 0), kAlbumNotOpened);
        expectEmptyAlbum(album);
    }
    {
        HeldByChild child(path, kOpenReadOnly);
        ASSERT_TRUE(child.holding());
        TAlbum album(&notebook, path.c_str());
        EXPECT_EQ(album.initialize(kOwner, 0, 0), kAlbumOk);
        EXPECT_EQ(album.isWritable(), 0);
        EXPECT_EQ(tabNames(album).size(), 4u);
    }
}

TEST_F(AlbumOpen, RefusedHeaderBuildsTheEmptyAlbumAndKeepsTheFileOpen) {
    struct Case {
        const char* name;
        TAlbumHeader header;
        int expected;
    };
    // Each case gives the result code its own cause, one through the signature and one through the
    // format level, and both lead to the same empty album.
    const Case cases[] = {
        {"unknown signature", headerWith("Not an album at all  ", 14), kAlbumBadSignature},
        {"format level 13", headerWith("Zembrik Album v1.02   ", 13), kAlbumOldFormat},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AlbumSpec spec = sampleAlbum();
        spec.header = c.header;
        const std::string path = write(spec, std::string(c.name) + ".alb");
        CountingNotebook view;
        TAlbum album(&view, path.c_str());
        // Forgets the cursor changes of the round before, so that the check at the end sees this
        // opening alone.
        cursors.clear();
        EXPECT_EQ(album.initialize(kOwner, 0, 0), c.expected);
        expectEmptyAlbum(album);
        // The file did open, so it still counts as writable and stays held, although nothing from
        // it was taken over. A file that cannot be opened gives 0 here.
        EXPECT_EQ(album.isWritable(), 1);
        EXPECT_FALSE(othersMayWrite(path));
        // The header is judged before the wait cursor appears, so a refusal leaves the cursor
        // untouched.
        expectCursorRestored(false);
    }
}

TEST_F(AlbumOpen, DamagedFileBuildsTheEmptyAlbumInPlaceOfWhatWasRead) {
    AlbumFileLayout layout;
    const std::string good = write(sampleAlbum(), "good.alb", &layout);
    // The cut sizes below are taken between neighbouring offsets. Without this order a midpoint
    // would not lie inside the section its name claims.
    ASSERT_LT(layout.bagManager, layout.group);
    ASSERT_LT(layout.group, layout.dictionary);
    ASSERT_LT(layout.dictionary, layout.end);
    const std::string bytes = TempDir::readFile(good);

    struct Cut {
        const char* name;
        std::uint64_t size;
    };
    // Cuts fall both on section boundaries and in the middle of sections. With a group at 100 and
    // a dictionary at 200, for instance, "inside the group" would keep 150 bytes.
    const Cut cuts[] = {
        {"header only", 70},
        {"header cut", 40},
        {"inside the bag manager", (layout.bagManager + layout.group) / 2},
        {"before the group", layout.group},
        {"inside the group", (layout.group + layout.dictionary) / 2},
        {"before the dictionary", layout.dictionary},
        {"inside the dictionary", (layout.dictionary + layout.end) / 2},
        {"last byte missing", layout.end - 1},
    };
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(cut.name);
        // The same file is rewritten each round. That works because the album of the previous
        // round has gone out of scope by then.
        const std::string path = dir.writeFile("cut.alb", bytes.substr(0, cut.size));
        CountingNotebook view;
        TAlbum album(&view, path.c_str());
        cursors.clear();
        EXPECT_EQ(album.initialize(kOwner, 0, 0), kAlbumReadFailed);
        expectEmptyAlbum(album);
        EXPECT_TRUE(view.selected.empty());
        // With 40 bytes reading fails inside the header, before the wait cursor. From 70 bytes on
        // the cursor is shown, and it must be put back although reading fails.
        expectCursorRestored(cut.size >= 70);
    }
}

// Every byte of the sections spoiled in turn: each file is either read or
// refused with 3 and the empty album, never a crash, a hang or a leak.
TEST_F(AlbumOpen, SpoiledByteAnywhereIsReadOrRefusedCleanly) {
    AlbumFileLayout layout;
    const std::string good = write(sampleAlbum(), "good.alb", &layout);
    const std::string bytes = TempDir::readFile(good);
    int refused = 0;
    // Starts after the header, since spoiling that would bring in the other refusal codes, which
    // have their own test.
    for (std::uint64_t at = layout.bagManager; at < layout.end; ++at) {
        // These set all bits, no bits, and all but the sign bit, which drives counts and lengths
        // to their extremes.
        for (char spoiled : {'\xFF', '\x00', '\x7F'}) {
            std::string copy = bytes;
            // A byte that already has this value would give the undamaged file again. A zero byte,
            // for example, is tried with two values only.
            if (copy[at] == spoiled) continue;
            copy[at] = spoiled;
            // The cast to unsigned char makes 0xFF appear as 255 in the trace where a signed char
            // would give -1.
            SCOPED_TRACE("byte " + std::to_string(at) + " set to " +
                         std::to_string(static_cast<unsigned char>(spoiled)));
            const std::string path = dir.writeFile("spoiled.alb", copy);
            CountingNotebook view;
            TAlbum shown(&view, path.c_str());
            const int result = shown.initialize(kOwner, 0, 0);
            ASSERT_TRUE(result == kAlbumOk || result == kAlbumReadFailed) << result;
            if (result == kAlbumReadFailed) {
                ++refused;
                expectEmptyAlbum(shown);
            }
        }
    }
    // Damage to counts and lengths is seen.
    EXPECT_GT(refused, 0);
}

// A host that only looks asks for reading: such albums share the file with
// each other, an album opened as usual then finds it read-only for now,
// and none of them may save over it. One opened as usual holds the file
// whole, so a request to read waits for nothing and gets nothing.
TEST_F(AlbumOpen, ReadOnlyRequestSharesTheFileWithOtherReaders) {
    const std::string path = write(sampleAlbum());
    const std::string before = TempDir::readFile(path);
    {
        // Views are declared before the albums that point to them, so they are destroyed after
        // them.
        CountingNotebook v1, v2, v3;
        TAlbum first(&v1, path.c_str());
        // Has to come before initialize, which is where the file is opened.
        first.setReadOnlyOpen(1);
        ASSERT_EQ(first.initialize(kOwner, 0, 0), kAlbumOk);
        // Not writable although nobody else holds the file yet; the request alone decides.
        EXPECT_EQ(first.isWritable(), 0);
        EXPECT_EQ(first.isOnAlternateDrive(), 0);
        TAlbum second(&v2, path.c_str());
        second.setReadOnlyOpen(1);
        EXPECT_EQ(second.initialize(kOwner, 0, 0), kAlbumOk);
        EXPECT_EQ(tabNames(second).size(), 4u);
        // Asks for nothing special, but finds two readers on the file and falls back to reading
        // like them.
        TAlbum usual(&v3, path.c_str());
        EXPECT_EQ(usual.initialize(kOwner, 0, 0), kAlbumOk);
        EXPECT_EQ(usual.isWritable(), 0);
        EXPECT_EQ(first.save(0, path.c_str(), 0), kAlbumNotWritable);
    }
    // Compared after the block, when all three albums have let go of the file, so a write made on
    // closing would show up too.
    EXPECT_EQ(TempDir::readFile(path), before);

    // Now the other order: the usual album comes first and gets the file for writing, and the
    // reader that follows is turned away.
    CountingNotebook v1, v2;
    TAlbum writer(&v1, path.c_str());
    ASSERT_EQ(writer.initialize(kOwner, 0, 0), kAlbumOk);
    EXPECT_EQ(writer.isWritable(), 1);
    TAlbum reader(&v2, path.c_str());
    reader.setReadOnlyOpen(1);
    EXPECT_EQ(reader.initialize(kOwner, 0, 0), kAlbumNotOpened);
}

// The setting names the alternate picture drive; paths are relative to a
// scratch directory so that drive-like names exist as real files.
class AlternateDrive : public AlbumOpen {
protected:
    void SetUp() override {
        // The base runs first because it sets up the settings directory that setting() writes to.
        AlbumOpen::SetUp();
        // The working directory belongs to the whole process, so it is remembered here and put
        // back in TearDown. Otherwise later tests would run inside a deleted directory.
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(dir.subdir("drives"));
        for (const char* name :
             {"E:/ALBUMS/TRIP.ALB", "e:/albums/trip.alb", "F:/TRIP.ALB", "EXTRA.ALB", "EPIC.ALB",
              "\u00c9T\u00c9.ALB", "\u00c9:/TRIP.ALB", "\u00c8RE.ALB"}) {
            const std::filesystem::path parent = std::filesystem::path(name).parent_path();
            // "E:" is an ordinary directory name here, so E:/ALBUMS/TRIP.ALB needs its parents
            // made. EXTRA.ALB has no parent, and an empty path must not be passed on.
            if (!parent.empty()) std::filesystem::create_directories(parent);
            EXPECT_TRUE(writeAlbumFile(name, sampleAlbum()));
        }
    }
    void TearDown() override {
        std::filesystem::current_path(previous_);
        AlbumOpen::TearDown();
    }
    void setting(const std::string& value) {
        // The stream is a temporary that is closed at the end of the statement, so the settings
        // are on disk before an album reads them. Opening it also replaces any earlier content.
        std::ofstream(settings + "/ZEMBRIK.INI")
            << "[TIRVANELLE]\nALTERNATEPICTUREPATH=" << value << "\n";
    }
    std::filesystem::path previous_;
};

TEST_F(AlternateDrive, AlbumsOnTheNamedDriveOpenNotWritable) {
    struct Case {
        const char* value;  // null: no settings file
        std::string path;
        bool alternate;
    };
    const std::string absolute = dir.path() + "/drives/EXTRA.ALB";
    // The value is upper-cased and the path is not, so "e:" matches E:/ALBUMS/TRIP.ALB but not
    // e:/albums/trip.alb. One character is compared with the path's first character; a letter with
    // a colon is compared as that pair, and whatever follows is ignored.
    const Case cases[] = {
        {nullptr, "E:/ALBUMS/TRIP.ALB", false},
        {"", "E:/ALBUMS/TRIP.ALB", false},
        {"e:", "E:/ALBUMS/TRIP.ALB", true},
        {"e:", "e:/albums/trip.alb", false},  // the path is not upper-cased
        {"E:", "F:/TRIP.ALB", false},
        {"E", "E:/ALBUMS/TRIP.ALB", true},
        {"E", "EXTRA.ALB", true},  // one character: any path starting with it
        {"E:\\PICTURES", "E:/ALBUMS/TRIP.ALB", true},
        {"E:\\PICTURES", "EXTRA.ALB", false},
        {"EPIC", "EPIC.ALB", false},  // longer, and no colon: never
        {"/", absolute, true},
        {"/SERVER/SHARE", absolute, false},
        // A drive letter of two bytes, upper-cased from é to É.
        {"\u00e9", "\u00c9T\u00c9.ALB", true},
        {"\u00e9", "\u00c9:/TRIP.ALB", true},
        {"\u00e9:", "\u00c9:/TRIP.ALB", true},
        {"\u00e9:", "\u00c9T\u00c9.ALB", false},
        {"\u00e9", "\u00c8RE.ALB", false},  // È: the same first byte, another letter
        {"\u00e9", "EXTRA.ALB", false},
        {"E", "\u00c9T\u00c9.ALB", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.value ? c.value : "(no file)") + " / " + c.path);
        // Clears the setting of the round before, which the case without a settings file depends
        // on. Removing a file that does not exist is no error.
        std::filesystem::remove(settings + "/ZEMBRIK.INI");
        if (c.value != nullptr) setting(c.value);
        CountingNotebook view;
        TAlbum album(&view, c.path.c_str());
        EXPECT_EQ(album.initialize(kOwner, 0, 0), kAlbumOk);
        EXPECT_EQ(album.isOnAlternateDrive(), c.alternate ? 1 : 0);
        // Each of these files could be written, so a 0 here comes from the drive rule alone.
        EXPECT_EQ(album.isWritable(), c.alternate ? 0 : 1);
        EXPECT_EQ(tabNames(album).size(), 4u);
    }
}

TEST_F(AlternateDrive, AFileThatDidNotOpenStillCountsAsOnTheDrive) {
    setting("E:");
    TAlbum album(&notebook, "E:/ALBUMS/NONE.ALB");
    EXPECT_EQ(album.initialize(kOwner, 0, 0), kAlbumNotOpened);
    // The drive is judged from the path, so this answer does not depend on whether the file
    // exists.
    EXPECT_EQ(album.isOnAlternateDrive(), 1);
    EXPECT_EQ(album.isWritable(), 0);
    expectEmptyAlbum(album);
}

}  // namespace
