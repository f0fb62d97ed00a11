// Reading under failure: a read or an open that fails at each point of an
// album file, a file cut at every offset, and bits flipped at telling
// places. Each time opening answers a result code, builds the empty album
// where it must, leaks nothing, keeps the file as it was, and the album
// can still be used as far as it was read and destroyed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "album/album.h"
#include "album/album_view.h"
#include "batch/batch.h"
#include "group/group.h"
#include "platform/notebook/notebook.h"
#include "platform/objects/can.h"
#include "platform/objects/item.h"
#include "platform/objects/strdict.h"
#include "platform/objects/tab.h"
#include "platform/system/faults.h"
#include "platform/system/istream.h"
#include "support/album_files.h"
#include "support/album_snapshot.h"
#include "support/temp_dir.h"

namespace {

constexpr HWND kOwner = 3;

// Reads every text of every picture; answers how many pictures there are.
int touchEveryText(TAlbum& album) {
    int pictures = 0;
    CAN* tabs = album.getCurrentTabCan();
    char text[kPathCapacity];
    for (int t = 0; tabs != nullptr && t < tabs->count(); ++t) {
        CAN* can = static_cast<TTab*>(tabs->at(t))->getCan();
        for (int i = 0; i < can->count(); ++i, ++pictures) {
            auto* item = static_cast<TItem*>(can->at(i));
            item->getFileName(text, sizeof text);
            item->getCaption(text, sizeof text);
            item->getKeywords(text, sizeof text);
        }
    }
    return pictures;
}

int tabCount(const TAlbum& album) {
    CAN* tabs = album.getCurrentTabCan();
    return tabs != nullptr ? tabs->count() : -1;
}

// The empty album initialize builds in place of a file it could not use.
void expectEmptyAlbum(const TAlbum& album) {
    ASSERT_NE(album.getGroup(), nullptr);
    EXPECT_STREQ(album.getGroup()->getName(), "Arrangements");
    EXPECT_EQ(tabCount(album), 0);
    ASSERT_NE(album.getTOCCan(), nullptr);
    EXPECT_EQ(album.getTOCCan()->count(), 0);
    EXPECT_NE(album.getPStrDict(), nullptr);
    EXPECT_NE(album.getPBagMngr(), nullptr);
    EXPECT_EQ(album.getCurrentTab(), nullptr);
    EXPECT_EQ(album.getCurrentItem(), nullptr);
}

// Every picture's full path, with the name of its tab.
std::multimap<std::string, std::string> picturesOf(const AlbumSnapshot& s) {
    std::multimap<std::string, std::string> out;
    for (const TabSnapshot& t : s.tabs)
        for (const PictureSnapshot& p : t.pictures) out.emplace(p.fileName, t.name);
    return out;
}

class ReadFaults : public ::testing::Test {
protected:
    void SetUp() override {
        setSettingsDirectory(dir.subdir("settings"));
        setMessageBoxSink([](HWND, const char*, const char*, unsigned) { return IDOK; });
        disarmFaults();
    }
    void TearDown() override {
        disarmFaults();
        setMessageBoxSink({});
    }

    std::string write(const AlbumSpec& spec, const std::string& name,
                      AlbumFileLayout* layout = nullptr) {
        const std::string path = dir.file(name);
        EXPECT_TRUE(writeAlbumFile(path, spec, layout));
        return path;
    }

    void expectNoTemporaryFile() {
        const std::vector<std::string> names = directoryEntries(dir.path());
        EXPECT_EQ(std::count(names.begin(), names.end(), "CPVER10.TMP"), 0);
    }

    TempDir dir{"readfaults"};
};

// An album over several buffers of the stream, so that opening and the
// first look at the texts take several reads between them.
TEST_F(ReadFaults, ReadFailingAtEachPointGivesACodeAndLosesNothing) {
    const std::string path = write(largeAlbumSpec(45000), "large.alb");
    const std::string bytes = TempDir::readFile(path);
    ASSERT_GT(bytes.size(), IStream::kBufferSize);

    // The clean run: how many reads opening takes, and how many more the
    // texts take.
    int openingReads = 0;
    int allReads = 0;
    AlbumSnapshot clean;
    {
        disarmFaults();
        OpenedAlbum opened(path);
        ASSERT_EQ(opened.result, kAlbumOk);
        openingReads = faultCount(FaultKind::Read);
        EXPECT_EQ(touchEveryText(*opened.album), 45000);
        allReads = faultCount(FaultKind::Read);
        clean = snapshotOf(*opened.album);
    }
    ASSERT_GE(openingReads, 2);
    ASSERT_GT(allReads, openingReads);
    RecordProperty("openingReads", openingReads);
    RecordProperty("allReads", allReads);

    for (int n = 1; n <= allReads; ++n) {
        SCOPED_TRACE("read " + std::to_string(n) + " of " + std::to_string(allReads) + " fails");
        armFault(FaultKind::Read, n);
        {
            TAlbumView notebook;
            TAlbum album(&notebook, path.c_str());
            notebook.setAlbum(&album);
            const int result = album.initialize(kOwner, 0, 0);
            if (n <= openingReads) {
                EXPECT_EQ(result, kAlbumReadFailed);
                expectEmptyAlbum(album);
            } else {
                // Opened whole; the texts come later and fail to come.
                ASSERT_EQ(result, kAlbumOk);
                EXPECT_EQ(tabCount(album), 40);
                touchEveryText(album);
                EXPECT_NE(album.getPStrDict()->hasFailed(), 0);
                // Saving now would write an album without its texts.
                album.modified(1);
                EXPECT_EQ(album.save(0, path.c_str(), 0), kAlbumWriteFailed);
                EXPECT_EQ(album.save(0, dir.file("copy.alb").c_str(), 1), kAlbumWriteFailed);
            }
            EXPECT_GE(faultCount(FaultKind::Read), n) << "the fault was never reached";
        }
        disarmFaults();
        EXPECT_TRUE(TempDir::readFile(path) == bytes) << "the album file changed";
        expectNoTemporaryFile();
        EXPECT_FALSE(std::filesystem::exists(dir.file("copy.alb")));
    }
    int result = -1;
    EXPECT_EQ(snapshotOfFile(path, &result), clean);
    EXPECT_EQ(result, kAlbumOk);
}

// Merge mode keeps what a failed read made in the album; destroying it
// then frees it all.
TEST_F(ReadFaults, MergeModeReadFailingAtEachPointLeavesADestroyableAlbum) {
    const std::string path = write(largeAlbumSpec(45000), "large.alb");
    int reads = 0;
    {
        disarmFaults();
        TAlbum album(nullptr, path.c_str());
        ASSERT_EQ(album.read(path.c_str(), 0, 0, 1), kAlbumOk);
        reads = faultCount(FaultKind::Read);
    }
    ASSERT_GE(reads, 2);
    for (int n = 1; n <= reads; ++n) {
        SCOPED_TRACE("read " + std::to_string(n) + " fails");
        armFault(FaultKind::Read, n);
        TAlbum album(nullptr, path.c_str());
        EXPECT_EQ(album.read(path.c_str(), 0, 0, 1), kAlbumReadFailed);
        // Past the header the sections were being read: their objects stay.
        EXPECT_EQ(album.getGroup() != nullptr, n > 1);
        disarmFaults();
    }
}

// Opening, editing and saving, with each open in turn failing. Whatever
// happens, the file holds the old album or the new one, whole, and the
// album object can go on and be destroyed.
TEST_F(ReadFaults, OpenFailingAtEachPointOfOpenEditSave) {
    const std::string path = write(sampleAlbumSpec(), "sample.alb");
    int before = -1;
    const AlbumSnapshot old = snapshotOfFile(path, &before);
    ASSERT_EQ(before, kAlbumOk);
    const int pictureCount = static_cast<int>(picturesOf(old).size());

    auto edit = [](TAlbum& album) {
        auto* tab = new TTab(kOwner, "Added", album.getPStrDict(), album.getPBagMngr());
        ASSERT_EQ(album.addNewTab(tab, nullptr, 1), 1);
        album.setCurrentTab(tab);
        ASSERT_EQ(album.addItem(kOwner,
                                new TItem(kOwner, "/pics/new.jpg", "New", "", album.getPStrDict(),
                                          album.getPBagMngr()),
                                nullptr),
                  1);
    };
    // The edited album, as a clean run saves it.
    AlbumSnapshot edited;
    int opens = 0;
    {
        const std::string clean = dir.file("clean.alb");
        std::filesystem::copy_file(path, clean);
        disarmFaults();
        OpenedAlbum opened(clean);
        ASSERT_EQ(opened.result, kAlbumOk);
        edit(*opened.album);
        ASSERT_EQ(opened.album->save(0, clean.c_str(), 0), kAlbumOk);
        opens = faultCount(FaultKind::Open);
    }
    edited = snapshotOfFile(dir.file("clean.alb"), nullptr);
    ASSERT_EQ(opens, 3);  // the album, the temporary file, the saved album

    // What each failing open leads to.
    struct Expect {
        int initialize;
        int writable;
        int save;
        int writableAfter;  // may the album still save over its own file
        bool edited;        // the file holds the edit in the end
    };
    const Expect expected[] = {
        // Read-write refused: opened read-only, never saved over.
        {kAlbumOk, 0, kAlbumNotWritable, 0, false},
        // No temporary file: nothing happened, the next save works.
        {kAlbumOk, 1, kAlbumWriteFailed, 1, true},
        // Saved, but the new file did not open again: another program may
        // hold it now, so the album no longer saves over it.
        {kAlbumOk, 1, kAlbumOk, 0, true},
    };
    for (int n = 1; n <= opens; ++n) {
        SCOPED_TRACE("open " + std::to_string(n) + " fails");
        const Expect& e = expected[n - 1];
        armFault(FaultKind::Open, n);
        {
            TAlbumView notebook;
            TAlbum album(&notebook, path.c_str());
            notebook.setAlbum(&album);
            EXPECT_EQ(album.initialize(kOwner, 0, 0), e.initialize);
            EXPECT_EQ(album.isWritable(), e.writable);
            edit(album);
            EXPECT_EQ(album.save(0, path.c_str(), 0), e.save);
            disarmFaults();
            // The album is still whole.
            EXPECT_EQ(touchEveryText(album), pictureCount + 1);
            EXPECT_EQ(album.isWritable(), e.writableAfter);
            EXPECT_EQ(album.save(0, path.c_str(), 0),
                      e.writableAfter != 0 ? kAlbumOk : kAlbumNotWritable);
        }
        expectNoTemporaryFile();
        int result = -1;
        const AlbumSnapshot now = snapshotOfFile(path, &result);
        EXPECT_EQ(result, kAlbumOk);
        EXPECT_EQ(now, e.edited ? edited : old);
        // Back to the old album for the next round.
        ASSERT_TRUE(writeAlbumFile(path, sampleAlbumSpec()));
    }
}

// A batch merge with each read, and then each open, failing in turn: the
// target keeps everything it held and gains only the sources' pictures,
// the sources are untouched, and no temporary file is left.
TEST_F(ReadFaults, BatchMergeWithEachReadOrOpenFailing) {
    AlbumSpec target = sampleAlbumSpec();
    AlbumSpec first = largeAlbumSpec(800);
    AlbumSpec second;
    second.tabs = {{"Zoo", {{"/pics/zoo/tiger.jpg", "Tiger", "cat"}}},
                   {"Rivers", {{"/pics/rivers/nile.jpg", "Nile", ""}}}};
    const std::string targetPath = dir.file("target.alb");
    const std::string firstPath = write(first, "first.alb");
    const std::string secondPath = write(second, "second.alb");
    const std::string firstBytes = TempDir::readFile(firstPath);
    const std::string secondBytes = TempDir::readFile(secondPath);

    std::multimap<std::string, std::string> all;
    ASSERT_TRUE(writeAlbumFile(targetPath, target));
    const auto original = picturesOf(snapshotOfFile(targetPath, nullptr));
    for (const auto& p : original) all.insert(p);
    for (const auto& p : picturesOf(snapshotOfFile(firstPath, nullptr))) all.insert(p);
    for (const auto& p : picturesOf(snapshotOfFile(secondPath, nullptr))) all.insert(p);

    auto merge = [&]() {
        std::string t = targetPath, a = firstPath, b = secondPath;
        char* list[] = {a.data(), b.data()};
        int result = -1;
        MERGEALBUMS(t.data(), list, 2, nullptr, kOwner, 0, &result);
        return result;
    };
    // The clean run, counting.
    disarmFaults();
    ASSERT_EQ(merge(), kAlbumOk);
    const int reads = faultCount(FaultKind::Read);
    const int opens = faultCount(FaultKind::Open);
    const auto merged = picturesOf(snapshotOfFile(targetPath, nullptr));
    ASSERT_GE(reads, 3);
    ASSERT_GE(opens, 5);

    for (FaultKind kind : {FaultKind::Read, FaultKind::Open}) {
        const int total = kind == FaultKind::Read ? reads : opens;
        for (int n = 1; n <= total; ++n) {
            SCOPED_TRACE(std::string(kind == FaultKind::Read ? "read " : "open ") +
                         std::to_string(n) + " fails");
            ASSERT_TRUE(writeAlbumFile(targetPath, target));
            const std::string targetBytes = TempDir::readFile(targetPath);
            armFault(kind, n);
            const int result = merge();
            disarmFaults();
            int opened = -1;
            const auto now = picturesOf(snapshotOfFile(targetPath, &opened));
            EXPECT_EQ(opened, kAlbumOk);
            if (result != kAlbumOk) {
                // Nothing lost, nothing from elsewhere, no picture twice.
                for (const auto& p : original)
                    EXPECT_NE(now.find(p.first), now.end()) << p.first << " lost";
                for (const auto& p : now) {
                    EXPECT_NE(all.find(p.first), all.end()) << p.first;
                    EXPECT_LE(now.count(p.first), merged.count(p.first)) << p.first;
                }
            } else {
                EXPECT_EQ(now, merged);
            }
            if (result != kAlbumOk && now.size() == original.size()) {
                EXPECT_TRUE(TempDir::readFile(targetPath) == targetBytes)
                    << "a target not merged into was rewritten";
            }
            EXPECT_TRUE(TempDir::readFile(firstPath) == firstBytes);
            EXPECT_TRUE(TempDir::readFile(secondPath) == secondBytes);
            expectNoTemporaryFile();
        }
    }
}

// The file cut at every offset: opening refuses each with 3 (the header
// cut with 3 as well) and builds the empty album; in merge mode the parts
// read are kept and freed with the album.
TEST_F(ReadFaults, FileCutAtEveryOffsetIsRefused) {
    const std::string good = write(sampleAlbumSpec(), "good.alb");
    const std::string bytes = TempDir::readFile(good);
    ASSERT_GT(bytes.size(), 300u);
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        SCOPED_TRACE("cut to " + std::to_string(size) + " bytes");
        const std::string path = dir.writeFile("cut.alb", bytes.substr(0, size));
        {
            TAlbumView notebook;
            TAlbum album(&notebook, path.c_str());
            notebook.setAlbum(&album);
            ASSERT_EQ(album.initialize(kOwner, 0, 0), kAlbumReadFailed);
            expectEmptyAlbum(album);
        }
        TAlbum merged(nullptr, path.c_str());
        EXPECT_EQ(merged.read(path.c_str(), 0, 0, 1), kAlbumReadFailed);
    }
}

// The worked example of the file format, with one bit flipped at a time at
// the places that matter, and what opening makes of each.
TEST_F(ReadFaults, BitFlipsAtTellingPlacesGiveTheirCodes) {
    AlbumSpec spec;
    spec.tabs = {{"Beach", {{"C:\\PICS\\sea.jpg", "Sea", ""}}, true, 0}};
    AlbumFileLayout layout;
    const std::string good = write(spec, "good.alb", &layout);
    const std::string bytes = TempDir::readFile(good);
    ASSERT_EQ(bytes.size(), 193u);
    ASSERT_EQ(layout.group, 0x58u);
    ASSERT_EQ(layout.dictionary, 0xa3u);

    struct Flip {
        const char* what;
        std::size_t at;
        int bit;
        int result;
        const char* caption;  // for an accepted file: the picture's caption
    };
    const Flip flips[] = {
        {"signature, first letter", 0x00, 0, kAlbumBadSignature, nullptr},
        {"signature, last compared letter", 0x14, 1, kAlbumBadSignature, nullptr},
        {"signature, 22nd letter", 0x15, 0, kAlbumOk, "Sea"},
        {"notice", 0x20, 2, kAlbumOk, "Sea"},
        {"version", 0x36, 4, kAlbumOk, "Sea"},
        {"format level 14 to 15", 0x38, 0, kAlbumOk, "Sea"},
        {"format level 14 to 12", 0x38, 1, kAlbumOldFormat, nullptr},
        {"format level negative", 0x39, 7, kAlbumOldFormat, nullptr},
        {"reserved", 0x40, 3, kAlbumOk, "Sea"},
        {"bag manager tag", 0x46, 0, kAlbumReadFailed, nullptr},
        {"folder count", 0x4a, 1, kAlbumReadFailed, nullptr},
        {"folder count, top byte", 0x4d, 7, kAlbumReadFailed, nullptr},
        {"folder length", 0x4e, 0, kAlbumReadFailed, nullptr},
        {"folder length, top byte", 0x4f, 6, kAlbumReadFailed, nullptr},
        {"group name length", 0x5c, 0, kAlbumReadFailed, nullptr},
        {"group name length, top byte", 0x5d, 7, kAlbumReadFailed, nullptr},
        {"group name NUL", 0x6a, 0, kAlbumReadFailed, nullptr},
        {"tab container tag", 0x6d, 0, kAlbumReadFailed, nullptr},
        {"tab count", 0x6f, 1, kAlbumReadFailed, nullptr},
        {"tab count, top byte", 0x72, 7, kAlbumReadFailed, nullptr},
        {"tab tag", 0x77, 0, kAlbumReadFailed, nullptr},
        {"tab name length", 0x79, 3, kAlbumReadFailed, nullptr},
        {"tab name NUL", 0x80, 0, kAlbumReadFailed, nullptr},
        {"current picture beyond the pictures", 0x85, 1, kAlbumReadFailed, nullptr},
        {"picture container tag", 0x89, 0, kAlbumReadFailed, nullptr},
        {"picture count", 0x8b, 2, kAlbumReadFailed, nullptr},
        {"picture count, top byte", 0x8e, 7, kAlbumReadFailed, nullptr},
        {"picture folder beyond the folders", 0x93, 0, kAlbumReadFailed, nullptr},
        {"file name id beyond the texts", 0x97, 2, kAlbumReadFailed, nullptr},
        {"file name id, top byte", 0x9a, 7, kAlbumReadFailed, nullptr},
        {"caption id 2 to 0", 0x9b, 1, kAlbumOk, ""},
        {"caption id 2 to 3, beyond the texts", 0x9b, 0, kAlbumReadFailed, nullptr},
        {"keywords id beyond the texts", 0x9f, 5, kAlbumReadFailed, nullptr},
        {"dictionary tag", 0xa3, 0, kAlbumReadFailed, nullptr},
        {"text count", 0xa7, 0, kAlbumReadFailed, nullptr},
        {"text count, top byte", 0xaa, 7, kAlbumReadFailed, nullptr},
        {"text bytes", 0xab, 0, kAlbumReadFailed, nullptr},
        {"text bytes, top byte", 0xae, 7, kAlbumReadFailed, nullptr},
        {"first text length", 0xaf, 0, kAlbumReadFailed, nullptr},
        {"second text length, top byte", 0xb6, 7, kAlbumReadFailed, nullptr},
        {"a letter of the caption", 0xbe, 2, kAlbumOk, "Wea"},
    };
    for (const Flip& f : flips) {
        SCOPED_TRACE(f.what);
        std::string bad = bytes;
        bad[f.at] = static_cast<char>(bad[f.at] ^ (1 << f.bit));
        const std::string path = dir.writeFile("flipped.alb", bad);
        TAlbumView notebook;
        TAlbum album(&notebook, path.c_str());
        notebook.setAlbum(&album);
        EXPECT_EQ(album.initialize(kOwner, 0, 0), f.result);
        if (f.result != kAlbumOk) {
            expectEmptyAlbum(album);
            continue;
        }
        ASSERT_EQ(tabCount(album), 1);
        ASSERT_NE(album.getCurrentItem(), nullptr);
        char text[64];
        EXPECT_STREQ(album.getCurrentItem()->getCaption(text, sizeof text), f.caption);
        EXPECT_STREQ(album.getCurrentItem()->getFileName(text, sizeof text), "C:\\PICS\\sea.jpg");
    }
}

}  // namespace
