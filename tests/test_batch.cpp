// The two batch functions end to end on real files: merging a list of album
// files into one, and rewriting the picture paths stored in an album file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "album/album.h"
#include "batch/batch.h"
#include "platform/palette/palette.h"
#include "platform/print/metrdlg.h"
#include "platform/system/faults.h"
#include "platform/system/fileops.h"
#include "platform/system/istream.h"
#include "platform/system/winapi.h"
#include "support/album_files.h"
#include "support/album_snapshot.h"
#include "support/temp_dir.h"

namespace {

using Layout = AlbumLayout;

// The tabs and picture paths of the album file at `path`; nullopt when it
// does not read.
std::optional<Layout> layoutOfFile(const std::string& path) {
    // Starts at a failing value, so the layout is built only if the read reports 0.
    int result = -1;
    AlbumSnapshot snapshot = snapshotOfFile(path, &result);
    if (result != 0) return std::nullopt;
    Layout layout;
    for (const TabSnapshot& tab : snapshot.tabs) {
        std::vector<std::string> paths;
        // Tabs and pictures keep their file order, so a comparison with an expected Layout also
        // checks where merged entries were placed.
        for (const PictureSnapshot& picture : tab.pictures) paths.push_back(picture.fileName);
        layout.emplace_back(tab.name, paths);
    }
    return layout;
}

// A file's bytes, read in one go (large files are compared here).
std::string contentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Watches the batch's meter: labels shown, the batch bracket while it
// runs, and a user who cancels once `cancelWhen` says so.
class WatchingDisplay : public MeterDisplay {
public:
    // Holds one entry per change of label, not one per update, because update() skips a label
    // equal to the last one stored.
    std::vector<std::string> labels;
    std::vector<std::string> titles;
    // The batch depth at the latest update; it stays -1 if the meter was never updated.
    int depthSeen = -1;
    int closedCount = 0;
    bool cancelled = false;
    // Runs inside update(), in the middle of a batch, so a test can also use it as a hook: it
    // looks at the state of the files and returns false to let the batch go on.
    std::function<bool(const TMetrDlg&)> cancelWhen;

    void update(const TMetrDlg& meter) override {
        if (labels.empty() || labels.back() != meter.getLabel()) labels.push_back(meter.getLabel());
        if (titles.empty()) titles.push_back(meter.getTitle());
        depthSeen = batchDepth();
        // Once set, the flag stays set, so isCancelled() keeps answering 1 even if cancelWhen
        // later returns false.
        if (cancelWhen && cancelWhen(meter)) cancelled = true;
    }
    void closed(const TMetrDlg&) override { ++closedCount; }
    int isCancelled() override { return cancelled ? 1 : 0; }
};

// Fixture for both batch functions. It gives a test its own album directory, settings directory
// and meter display, installs the last two globally in SetUp and takes them out again in TearDown.
class Batch : public ::testing::Test {
protected:
    TempDir dir{"batch"};
    // Shared with the meter code through setMeterDisplay(); the fixture keeps its own reference so
    // that tests can read what was recorded after the batch has ended.
    std::shared_ptr<WatchingDisplay> display = std::make_shared<WatchingDisplay>();

    void SetUp() override {
        setSettingsDirectory(settings);
        setMeterDisplay(display);
        disarmFaults();  // from here on renames and the rest are counted
    }
    void TearDown() override {
        // An armed fault or a display left installed would reach into the next test, and
        // cancelWhen may refer to locals of a test body that has already finished.
        disarmFaults();
        setMeterDisplay(nullptr);
        setSettingsDirectory("");
    }
    // Must be declared before settings, which is initialised from it. A directory separate from
    // dir keeps the INI file out of the directory listings that tests compare exactly.
    TempDir settingsDir{"batch-settings"};
    const std::string settings = settingsDir.path();

    // Names the drive of every album here (the first character of their
    // paths) as the alternate picture drive, or no drive at all.
    void setAlternateDrive(bool on) {
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before the batch can read it. Opening it this way also replaces any earlier
        // setting.
        std::ofstream(settings + "/ZEMBRIK.INI")
            << "[TIRVANELLE]\nALTERNATEPICTUREPATH=" << (on ? dir.path().substr(0, 1) : "") << "\n";
    }

    // Writes an album with this layout into dir and returns its path. Tests call it again with the
    // same name to put a file back to its starting state.
    std::string album(const std::string& name, const Layout& layout) {
        const std::string path = dir.file(name);
        EXPECT_TRUE(writeAlbumFile(path, specOf(layout)));
        return path;
    }

    // Takes its strings by value because MERGEALBUMS wants writable char pointers; whatever
    // happens to the copies, the caller's paths stay usable. Without newPath the batch gets a null
    // pointer.
    int merge(std::string target, std::vector<std::string> sources,
              std::optional<std::string> newPath = std::nullopt) {
        std::vector<char*> paths;
        // The pointers lead into the strings of sources, so that vector must not change before the
        // call returns.
        for (std::string& source : sources) paths.push_back(source.data());
        // No test expects -1, so a batch that fails to report a result is noticed.
        int code = -1;
        MERGEALBUMS(target.data(), paths.data(), static_cast<int>(paths.size()),
                    newPath ? newPath->data() : nullptr, 7, 0, &code);
        return code;
    }

    // No temporary file is left behind.
    void expectNoLeftovers() {
        // Looks at the top level of dir only, and for this one name; a test that works in a
        // subdirectory has to check that folder itself.
        for (const std::string& name : directoryEntries(dir.path())) EXPECT_NE(name, "CPVER10.TMP");
    }
};

const Layout kOne = {{"One", {"/p/one/1.jpg", "/p/one/2.jpg"}}};
// Overlaps kOne on purpose: "ONE" differs from "One" only in letter case, and 2.jpg is in both. A
// merge of the two therefore shows whether tabs are matched without regard to case and repeated
// pictures are dropped.
const Layout kTwo = {{"Two", {"/p/two/a.jpg"}}, {"ONE", {"/p/one/2.jpg", "/p/one/3.jpg"}}};
const Layout kThree = {{"Three", {"/p/three/t.jpg"}}};

TEST_F(Batch, AMissingTargetIsCreatedFromTheSources) {
    const std::string target = dir.file("target.alb");
    ASSERT_EQ(merge(target, {album("one.alb", kOne), album("two.alb", kTwo)}), 0);
    // "ONE" joins the existing "One", whose spelling stays. Its 2.jpg is already there, so only
    // 3.jpg is added, giving 1, 2, 3; "Two" has no match and becomes a new tab at the end.
    const Layout expected = {{"One", {"/p/one/1.jpg", "/p/one/2.jpg", "/p/one/3.jpg"}},
                             {"Two", {"/p/two/a.jpg"}}};
    EXPECT_EQ(layoutOfFile(target), expected);
    int result = -1;
    EXPECT_EQ(snapshotOfFile(target, &result).groupName, "Arrangements");
    expectNoLeftovers();

    // The meter: its title, one label per album, shown inside the batch
    // bracket, and closed at the end; the bracket is closed afterwards.
    EXPECT_EQ(display->titles, std::vector<std::string>{"Merging albums"});
    // The empty first entry means the meter was updated once before the first album's label was
    // set.
    const std::vector<std::string> labels = {"", "Merging album one.alb", "Merging album two.alb"};
    EXPECT_EQ(display->labels, labels);
    EXPECT_EQ(display->depthSeen, 1);
    EXPECT_EQ(display->closedCount, 1);
    EXPECT_EQ(batchDepth(), 0);
}

TEST_F(Batch, AnExistingTargetKeepsItsTabsAndTakesTheNewPictures) {
    const std::string target = album("target.alb", {{"one", {"/p/one/2.jpg"}}, {"Mine", {}}});
    ASSERT_EQ(merge(target, {album("one.alb", kOne)}), 0);
    // The target's spelling "one" and its picture order win: 2.jpg stays first, 1.jpg is appended,
    // and the tab without pictures is kept.
    const Layout expected = {{"one", {"/p/one/2.jpg", "/p/one/1.jpg"}}, {"Mine", {}}};
    EXPECT_EQ(layoutOfFile(target), expected);
}

TEST_F(Batch, TheTargetIsSavedAfterEveryAlbum) {
    for (int count : {1, 2, 3}) {
        SCOPED_TRACE(count);
        const std::vector<std::string> all = {album("one.alb", kOne), album("two.alb", kTwo),
                                              album("three.alb", kThree)};
        const std::string target = dir.file("target" + std::to_string(count) + ".alb");
        // Starts the counts again, so the renames of the previous round are not included.
        disarmFaults();
        ASSERT_EQ(merge(target, {all.begin(), all.begin() + count}), 0);
        // A save ends in one rename, so the renames count the saves: three albums give 3, with no
        // extra save after the last one.
        EXPECT_EQ(faultCount(FaultKind::Rename), count);
    }
}

TEST_F(Batch, PathsAreRedirectedExceptForTheKcaldAlbum) {
    const std::vector<std::string> sources = {
        album("family.alb", {{"Family", {"/old/f/mum.jpg"}}}),
        album("~kcald.alb", {{"Kept", {"/keep/k.jpg"}}}),
    };
    struct Case {
        std::optional<std::string> newPath;
        Layout expected;
    };
    // The first case replaces the folder and keeps the file name, so /old/f/mum.jpg becomes
    // /New/Place/mum.jpg with the letter case as given. The second is the control: with no new
    // path both albums keep their folders.
    const std::vector<Case> cases = {
        {"/New/Place", {{"Family", {"/New/Place/mum.jpg"}}, {"Kept", {"/keep/k.jpg"}}}},
        {std::nullopt, {{"Family", {"/old/f/mum.jpg"}}, {"Kept", {"/keep/k.jpg"}}}},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Uses a new target per case; otherwise the second merge would add to the pictures of the
        // first.
        const std::string target = dir.file("target" + std::to_string(++n) + ".alb");
        ASSERT_EQ(merge(target, sources, c.newPath), 0);
        EXPECT_EQ(layoutOfFile(target), c.expected);
    }
}

TEST_F(Batch, CancellingDuringTheSecondOfThreeSavesWhatWasMerged) {
    // The user cancels while the second album's tabs are being added, after
    // its first tab; the third album is then never opened (it does not
    // even exist, which would otherwise end the batch with 2).
    bool copying = false;
    display->cancelWhen = [&copying](const TMetrDlg& meter) {
        if (meter.getLabel() != "Merging album two.alb") return false;
        // The tabs text counts only after "Merging pictures" has appeared under this label, so a
        // tabs phase shown before the merging starts does not cancel too early.
        if (meter.getText() == "Merging pictures") copying = true;
        return copying && meter.getText() == "Adding category tabs" && meter.getPosition() >= 1;
    };
    const std::string target = dir.file("target.alb");
    ASSERT_EQ(
        merge(target, {album("one.alb", kOne), album("two.alb", kTwo), dir.file("three.alb")}), 0);
    // "Two" was added before the cancel and is saved; "ONE" came after it, so /p/one/3.jpg is
    // missing. Cancelling still counts as success, hence the 0 above.
    const Layout expected = {{"One", {"/p/one/1.jpg", "/p/one/2.jpg"}}, {"Two", {"/p/two/a.jpg"}}};
    EXPECT_EQ(layoutOfFile(target), expected);
    EXPECT_EQ(faultCount(FaultKind::Rename), 3);  // after one, after two, at the end
    EXPECT_EQ(display->labels.back(), "Merging album two.alb");
}

// A source is only read: while it is merged, others may read it too, and
// nobody may write it.
TEST_F(Batch, ASourceIsSharedWithReadersWhileItIsMerged) {
    const std::string two = album("two.alb", kTwo);
    std::optional<bool> readable, writable;
    display->cancelWhen = [&](const TMetrDlg& meter) {
        // Testing readable first makes the probe run once: it is filled in below, and later
        // updates return here at once.
        if (readable || meter.getLabel() != "Merging album two.alb" ||
            meter.getText() != "Merging pictures")
            return false;
        IStream reader, writer;
        reader.open(two.c_str(), kOpenReadOnly);
        writer.open(two.c_str(), kOpenReadWrite);
        readable = reader.fail() == 0;
        writable = writer.fail() == 0;
        return false;
    };
    const std::string target = dir.file("target.alb");
    ASSERT_EQ(merge(target, {album("one.alb", kOne), two}), 0);
    // Stops here if the hook never reached its probe, since reading the empty optionals below
    // would be undefined.
    ASSERT_TRUE(readable.has_value()) << "the meter showed the second album merged";
    EXPECT_TRUE(*readable);
    EXPECT_FALSE(*writable);
    EXPECT_EQ(layoutOfFile(two), kTwo);
}

TEST_F(Batch, AMissingSourceStopsTheBatchWithTheTargetAsSavedBefore) {
    const std::string target = dir.file("target.alb");
    EXPECT_EQ(merge(target,
                    {album("one.alb", kOne), dir.file("missing.alb"), album("three.alb", kThree)}),
              kAlbumNotOpened);
    // The save after one.alb remains, and three.alb is not reached. The single rename below shows
    // that the error path does not save again.
    EXPECT_EQ(layoutOfFile(target), kOne);
    EXPECT_EQ(faultCount(FaultKind::Rename), 1);
    EXPECT_EQ(display->closedCount, 1);
    expectNoLeftovers();
}

TEST_F(Batch, AFailedSaveBetweenAlbumsEndsTheBatch) {
    const std::string target = album("target.alb", {{"Mine", {"/m/m.jpg"}}});
    const std::string before = TempDir::readFile(target);
    // The sources are written after this line, so the test relies on album() making no counted
    // rename; the first one must be the batch's own save.
    armFault(FaultKind::Rename, 1);
    EXPECT_EQ(merge(target, {album("one.alb", kOne), album("two.alb", kTwo)}), kAlbumWriteFailed);
    EXPECT_EQ(faultCount(FaultKind::Rename), 1);  // no final save
    EXPECT_EQ(TempDir::readFile(target), before);
    expectNoLeftovers();
}

TEST_F(Batch, NoTargetOrNoSourceTouchesNothing) {
    std::string source = album("one.alb", kOne);
    char* sources[] = {source.data()};
    std::string target = dir.file("target.alb");
    std::string empty;
    struct Case {
        char* target;
        char** sources;
        int count;
    };
    // Calls MERGEALBUMS directly because merge() cannot pass null pointers. In order: a count of
    // zero, no source list, no target, and an empty target path.
    const std::vector<Case> cases = {
        {target.data(), sources, 0},
        {target.data(), nullptr, 1},
        {nullptr, sources, 1},
        {empty.data(), sources, 1},
    };
    for (const Case& c : cases) {
        int code = -1;
        MERGEALBUMS(c.target, c.sources, c.count, nullptr, 0, 0, &code);
        EXPECT_EQ(code, kAlbumNoPath);
    }
    EXPECT_FALSE(fileExists(target.c_str()));
    EXPECT_EQ(batchDepth(), 0);
    // No label was recorded, so the arguments are refused before any meter is updated.
    EXPECT_TRUE(display->labels.empty());
}

TEST_F(Batch, AnUnreadableTargetIsLeftAsItIs) {
    const std::string target = dir.writeFile("target.alb", "this is not an album");
    EXPECT_EQ(merge(target, {album("one.alb", kOne)}), kAlbumReadFailed);
    EXPECT_EQ(TempDir::readFile(target), "this is not an album");
}

TEST_F(Batch, BothShowTheWaitCursorAndBringTheOldOneBack) {
    std::vector<HCURSOR> shown;
    setCursorSink([&](HCURSOR cursor) { shown.push_back(cursor); });
    const HCURSOR arrow = LoadCursor(0, IDC_ARROW);
    std::string path = album("one.alb", kOne);
    std::string newPath = "/new";
    // The merge has to come first. CHANGEALBUMPATHS upper-cases its buffers in place, after which
    // path need no longer name the file.
    const std::vector<std::function<int()>> runs = {
        [&] { return merge(dir.file("target.alb"), {path}); },
        [&] {
            int code = -1;
            CHANGEALBUMPATHS(nullptr, newPath.data(), path.data(), 0, &code);
            return code;
        },
    };
    for (const auto& run : runs) {
        SetCursor(arrow);
        // Drops what setting the arrow may have recorded, so that the front of the list is the
        // batch's first cursor.
        shown.clear();
        EXPECT_EQ(run(), 0);
        ASSERT_GE(shown.size(), 2u);
        EXPECT_EQ(shown.front(), LoadCursor(0, IDC_WAIT));
        EXPECT_EQ(shown.back(), arrow);
    }
    setCursorSink({});
}

// Whatever single file operation fails, the batch either reports success
// with everything merged, or a failure with the target file untouched.
TEST_F(Batch, AnyFailingFileOperationIsReportedOrHarmless) {
    const Layout targetLayout = {{"ONE", {"/p/one/2.jpg"}}, {"Mine", {"/m/m.jpg"}}};
    const Layout merged = {{"ONE", {"/p/one/2.jpg", "/p/one/1.jpg"}}, {"Mine", {"/m/m.jpg"}}};
    const std::vector<FaultKind> kinds = {FaultKind::Open, FaultKind::Read,  FaultKind::Write,
                                          FaultKind::Sync, FaultKind::Close, FaultKind::Rename};
    int failures = 0;
    for (FaultKind kind : kinds) {
        // How many operations of this kind one batch makes.
        const std::string target = album("target.alb", targetLayout);
        const std::string source = album("one.alb", kOne);
        disarmFaults();
        // This undisturbed run does the counting: with n operations of a kind, the inner loop then
        // fails the 1st to the nth in turn, one per merge.
        ASSERT_EQ(merge(target, {source}), 0);
        const int operations = faultCount(kind);
        for (int nth = 1; nth <= operations; ++nth) {
            SCOPED_TRACE("kind " + std::to_string(static_cast<int>(kind)) + " nth " +
                         std::to_string(nth));
            // Both files are written again for each round, because a merge that succeeded in the
            // round before has changed the target.
            album("target.alb", targetLayout);
            album("one.alb", kOne);
            const std::string before = TempDir::readFile(target);
            armFault(kind, nth);
            const int code = merge(target, {source});
            // Disarmed before the checks, which read files themselves and must not run into a
            // fault that has not fired yet.
            disarmFaults();
            if (code == 0) {
                EXPECT_EQ(layoutOfFile(target), merged);
            } else {
                ++failures;
                EXPECT_EQ(TempDir::readFile(target), before) << "code " << code;
            }
            expectNoLeftovers();
        }
    }
    // Guards against an empty sweep: if no injected fault ever made a merge fail, the checks above
    // would prove little.
    EXPECT_GT(failures, 0);
}

// A target too large for one buffer reads its texts from the file when
// they are first needed; a read failing then fails its dictionary, which
// ends the batch with 10 and leaves the file as it was.
TEST_F(Batch, ATargetDictionaryThatFailsEndsTheBatchWith10) {
    Layout big = {{"Big", {}}};
    // The counter in the file name makes the 15000 paths distinct, ending with
    // /pictures/folder49/picture14999.jpg. Together they come to about half a million characters.
    for (int i = 0; i < 15000; ++i)
        big[0].second.push_back("/pictures/folder" + std::to_string(i % 50) + "/picture" +
                                std::to_string(i) + ".jpg");
    const std::string target = dir.file("target.alb");
    const std::string source = album("one.alb", kOne);
    // Writes the big target anew and returns its bytes, so that callers can tell later whether a
    // merge touched it.
    auto fresh = [&] {
        album("target.alb", big);
        return contentOf(target);
    };
    fresh();
    disarmFaults();
    ASSERT_EQ(merge(target, {source}), 0);
    const int reads = faultCount(FaultKind::Read);
    // The counting run above has merged into the target, so it is rebuilt before the faults start.
    std::string before = fresh();
    std::vector<int> codes;
    for (int nth = 1; nth <= reads; ++nth) {
        armFault(FaultKind::Read, nth);
        codes.push_back(merge(target, {source}));
        disarmFaults();
        if (codes.back() == 0) {
            // A merge that succeeds despite the fault has changed the target, so it is rebuilt for
            // the next round. After a failure the file must be unchanged and is used again as it
            // is.
            before = fresh();
        } else {
            // Compares with == inside EXPECT_TRUE so that a mismatch does not print two huge
            // strings.
            EXPECT_TRUE(contentOf(target) == before) << "read " << nth;
        }
    }
    // Other reads may fail with other codes or do no harm; at least one of them has to hit the
    // dictionary.
    EXPECT_NE(std::find(codes.begin(), codes.end(), kAlbumNoBagManager), codes.end())
        << ::testing::PrintToString(codes);
}

// A source whose paths cannot all be redirected stops the batch before it
// is merged; the target keeps what it held.
TEST_F(Batch, PathsThatCannotBeRedirectedStopTheBatch) {
    struct Case {
        const char* name;
        Layout source;
        std::string newPath;
        int code;
    };
    // In the first case the new folder alone is already kPathCapacity + 1 characters long. In the
    // second, /a/mum.jpg and /b/mum.jpg would both become /New/mum.jpg within one category.
    const std::vector<Case> cases = {
        {"a folder longer than a path",
         {{"Family", {"/old/mum.jpg"}}},
         "/" + std::string(kPathCapacity, 'n'),
         kBatchPathTooLong},
        {"two pictures of a category become one",
         {{"Family", {"/a/mum.jpg", "/b/mum.jpg"}}},
         "/New",
         kBatchPicturesWouldMerge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = album("target.alb", kOne);
        const std::string before = TempDir::readFile(target);
        const std::string fresh = dir.file("fresh.alb");
        const std::vector<std::string> sources = {album("family.alb", c.source)};
        EXPECT_EQ(merge(target, sources, c.newPath), c.code);
        EXPECT_TRUE(TempDir::readFile(target) == before) << "the target was written";
        // The same sources against a target that does not exist yet: the refusal must come before
        // anything is created.
        EXPECT_EQ(merge(fresh, sources, c.newPath), c.code);
        EXPECT_FALSE(std::filesystem::exists(fresh));
        expectNoLeftovers();
    }
}

// ---- CHANGEALBUMPATHS ----

class ChangePaths : public Batch {
protected:
    // Passes the callers' own buffers, unlike merge(), because the in-place upper-casing is part
    // of what is tested. A test that needs the album's real path afterwards must keep a copy, and
    // a null pointer stands for a missing argument.
    int change(std::string* oldPath, std::string* newPath, std::string* albumPath) {
        int code = -1;
        CHANGEALBUMPATHS(oldPath ? oldPath->data() : nullptr, newPath ? newPath->data() : nullptr,
                         albumPath ? albumPath->data() : nullptr, 3, &code);
        return code;
    }
};

TEST_F(ChangePaths, PathsAreRewrittenAndSavedUnderTheMixedCasePath) {
    // Mixed-case folders on a file system that tells letter case apart.
    std::string path = dir.subdir("Albums/Mixed") + "/Family.alb";
    ASSERT_TRUE(writeAlbumFile(
        path, specOf({{"Family", {"/Old/Pics/a.jpg", "/Old/Pics/Sub/b.jpg", "/Other/c.jpg"}}})));
    const std::string given = path;
    // Differs from the stored /Old/Pics in letter case and still matches it. The rest of a path
    // below the matched folder is kept, so /Old/Pics/Sub/b.jpg becomes /New/Place/Sub/b.jpg.
    std::string oldPath = "/old/pics";
    std::string newPath = "/New/Place";
    ASSERT_EQ(change(&oldPath, &newPath, &path), 0);

    // The callers' buffers come back upper-cased...
    EXPECT_EQ(oldPath, "/OLD/PICS");
    EXPECT_EQ(newPath, "/NEW/PLACE");
    std::string upper = given;
    AnsiUpper(upper.data());
    EXPECT_EQ(path, upper);
    // ...but the file under its own name holds the new path as given.
    const Layout expected = {
        {"Family", {"/New/Place/a.jpg", "/New/Place/Sub/b.jpg", "/Other/c.jpg"}}};
    EXPECT_EQ(layoutOfFile(given), expected);
    EXPECT_EQ(faultCount(FaultKind::Rename), 1);
    // The exact listings show that the save left neither a temporary file nor an upper-cased
    // second name beside the album.
    EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{"Albums"});
    EXPECT_EQ(directoryEntries(dir.path() + "/Albums/Mixed"),
              std::vector<std::string>{"Family.alb"});
}

TEST_F(ChangePaths, WithoutANewPathTheAlbumIsOnlyRead) {
    std::string path = album("family.alb", {{"Family", {"/old/a.jpg"}}});
    const std::string before = TempDir::readFile(path);
    std::string oldPath = "/old";
    EXPECT_EQ(change(&oldPath, nullptr, &path), 0);
    EXPECT_EQ(oldPath, "/OLD");
    // Builds the path again because change() has upper-cased the one in path.
    EXPECT_EQ(TempDir::readFile(dir.file("family.alb")), before);
    EXPECT_EQ(faultCount(FaultKind::Rename), 0);
}

TEST_F(ChangePaths, WithoutAnOldPathEveryFolderBecomesTheNewPath) {
    std::string path = album("family.alb", {{"Family", {"/a/x.jpg", "/b/c/y.jpg"}}});
    const std::string given = path;
    std::string newPath = "/Here";
    EXPECT_EQ(change(nullptr, &newPath, &path), 0);
    // With no old path the whole folder is replaced, subfolders included: /b/c/y.jpg becomes
    // /Here/y.jpg, not /Here/c/y.jpg.
    const Layout expected = {{"Family", {"/Here/x.jpg", "/Here/y.jpg"}}};
    EXPECT_EQ(layoutOfFile(given), expected);
}

TEST_F(ChangePaths, AnAlbumThatCannotBeReadIsLeftAlone) {
    const std::string damaged = dir.writeFile("damaged.alb", "not an album");
    struct Case {
        std::optional<std::string> album;
        int code;
    };
    // An empty path and a null one are told apart from a file that is missing, but not from each
    // other.
    const std::vector<Case> cases = {
        {dir.file("missing.alb"), kAlbumNotOpened},
        {damaged, kAlbumReadFailed},
        {std::string(), kAlbumNoPath},
        {std::nullopt, kAlbumNoPath},
    };
    for (const Case& c : cases) {
        std::optional<std::string> path = c.album;
        std::string oldPath = "/old", newPath = "/new";
        EXPECT_EQ(change(&oldPath, &newPath, path ? &*path : nullptr), c.code);
        // The old and new path are upper-cased even when the album cannot be read, so callers see
        // the same effect on success and failure.
        EXPECT_EQ(oldPath, "/OLD");
        EXPECT_EQ(newPath, "/NEW");
    }
    EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{"damaged.alb"});
    EXPECT_EQ(TempDir::readFile(damaged), "not an album");
}

TEST_F(ChangePaths, AFailedSaveIsReportedAndTheFileKept) {
    std::string path = album("family.alb", {{"Family", {"/old/a.jpg"}}});
    const std::string given = path;
    const std::string before = TempDir::readFile(path);
    std::string oldPath = "/old", newPath = "/new";
    armFault(FaultKind::Rename, 1);
    EXPECT_EQ(change(&oldPath, &newPath, &path), kAlbumWriteFailed);
    // Reads through given, since path was upper-cased even though the save failed.
    EXPECT_EQ(TempDir::readFile(given), before);
    expectNoLeftovers();
}

// A path change is made whole or not at all: a folder that would grow
// beyond a path, or two pictures of a category that would end as one,
// refuse it and the file stays as it was. Folders are matched with letter
// case counting first, so /data/pics and /data/Pics stay two folders.
TEST_F(ChangePaths, AChangeIsMadeWholeOrRefused) {
    // With /p replaced by a folder of 1201 characters, the path of y.jpg grows from 3009 to 4208
    // characters, while /p/a/x.jpg would reach just 1209. One path that does not fit must refuse
    // the change for both.
    const std::string deep = "/p/" + std::string(3000, 'd') + "/";
    struct Case {
        const char* name;
        Layout before;
        std::string oldPath;
        std::string newPath;
        int code;
        Layout after;  // empty: the file is left byte for byte
    };
    // The middle cases differ in whether a folder matches exactly. /data/pics does, so /data/Pics
    // stays; /DATA/PICS matches neither exactly, so both move. That second form then makes the two
    // a.jpg files collide at /new/a.jpg, which is refused within one category and allowed across
    // two.
    const std::vector<Case> cases = {
        {"one folder of two would be longer than a path",
         {{"Family", {"/p/a/x.jpg", deep + "y.jpg"}}},
         "/p",
         "/" + std::string(1200, 'n'),
         kBatchPathTooLong,
         {}},
        {"only the folder of that letter case moves",
         {{"Family", {"/data/pics/a.jpg", "/data/Pics/b.jpg", "/data/pics/sub/c.jpg"}}},
         "/data/pics",
         "/new",
         kAlbumOk,
         {{"Family", {"/new/a.jpg", "/data/Pics/b.jpg", "/new/sub/c.jpg"}}}},
        {"letter case ignored when no folder matches exactly",
         {{"Family", {"/data/pics/a.jpg", "/data/Pics/b.jpg"}}},
         "/DATA/PICS",
         "/new",
         kAlbumOk,
         {{"Family", {"/new/a.jpg", "/new/b.jpg"}}}},
        {"two pictures of a category would become one",
         {{"Family", {"/data/pics/a.jpg", "/data/Pics/a.jpg"}}},
         "/DATA/PICS",
         "/new",
         kBatchPicturesWouldMerge,
         {}},
        {"the same picture in two categories may",
         {{"One", {"/data/pics/a.jpg"}}, {"Two", {"/data/Pics/a.jpg"}}},
         "/DATA/PICS",
         "/new",
         kAlbumOk,
         {{"One", {"/new/a.jpg"}}, {"Two", {"/new/a.jpg"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = album("family.alb", c.before);
        const std::string given = path;
        const std::string before = TempDir::readFile(path);
        std::string oldPath = c.oldPath, newPath = c.newPath;
        disarmFaults();
        EXPECT_EQ(change(&oldPath, &newPath, &path), c.code);
        if (c.after.empty()) {
            EXPECT_TRUE(TempDir::readFile(given) == before) << "the album was written";
            // Equal bytes alone could also come from writing the same content again; no rename
            // shows that no save took place.
            EXPECT_EQ(faultCount(FaultKind::Rename), 0);
        } else {
            EXPECT_EQ(layoutOfFile(given), c.after);
        }
        expectNoLeftovers();
    }
}

// The alternate picture drive keeps the user from saving over an album,
// not the batch functions; an album another program holds is still left
// alone by both.
TEST_F(ChangePaths, AlbumsOnTheAlternateDriveAreMergedAndRewritten) {
    struct Case {
        const char* name;
        bool alternate;
        bool held;
        int code;
    };
    // Only held decides the result: the alternate drive alone changes nothing, and together with a
    // held file the code is the same as for the held file.
    const Case cases[] = {
        {"on the alternate drive", true, false, kAlbumOk},
        {"held by another program", false, true, kAlbumNotWritable},
        {"both", true, true, kAlbumNotWritable},
    };
    // Two sources: the target is also saved and opened again between them.
    const Layout four = {{"Four", {"/p/four/f.jpg"}}};
    // The merge adds Three and Four to kOne, then the path change moves /p/one to /q; /p/three and
    // /p/four lie outside that folder and stay.
    const Layout moved = {{"One", {"/q/1.jpg", "/q/2.jpg"}},
                          {"Three", {"/p/three/t.jpg"}},
                          {"Four", {"/p/four/f.jpg"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setAlternateDrive(c.alternate);
        const std::string target = album("target.alb", kOne);
        const std::vector<std::string> sources = {album("three.alb", kThree),
                                                  album("four.alb", four)};
        {
            // Checks that the setting really took effect, so the case cannot pass merely because
            // the drive was not recognised. The inner block ends the probe before the batch opens
            // the same file.
            TAlbum probe(nullptr, target.c_str());
            ASSERT_EQ(probe.read(target.c_str(), 0, 0, 1), kAlbumOk);
            ASSERT_EQ(probe.isOnAlternateDrive(), c.alternate ? 1 : 0);
        }
        // Declared outside the if so that the file stays held through both calls below. Opening it
        // for reading is enough to make the target not writable.
        IStream other;
        if (c.held) other.open(target.c_str(), kOpenReadOnly);
        ASSERT_EQ(other.isOpen(), c.held);

        EXPECT_EQ(merge(target, sources), c.code);
        // Changes a copy in path, because target is still needed under its real name for the check
        // below.
        std::string oldPath = "/p/one", newPath = "/q", path = target;
        EXPECT_EQ(change(&oldPath, &newPath, &path), c.code);
        // Released before the next round writes the target again.
        other.close();
        EXPECT_EQ(layoutOfFile(target), c.code == kAlbumOk ? moved : kOne);
        expectNoLeftovers();
    }
    setAlternateDrive(false);
}

}  // namespace
