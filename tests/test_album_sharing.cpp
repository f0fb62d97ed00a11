// Two programs on one album, at the worst moments, made certain with the
// hook that runs inside an open between opening the file and locking it.
// A file an album holds read-write is its alone until the album lets go;
// no album may write over a file it no longer holds; a reader that takes
// no lock keeps the file it opened, whole, whatever saves do meanwhile.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "album/album.h"
#include "album/album_view.h"
#include "batch/batch.h"
#include "platform/notebook/notebook.h"
#include "platform/objects/can.h"
#include "platform/objects/item.h"
#include "platform/objects/tab.h"
#include "platform/system/faults.h"
#include "platform/system/istream.h"
#include "support/album_files.h"
#include "support/album_snapshot.h"
#include "support/temp_dir.h"

namespace {

constexpr HWND kOwner = 9;

// Every picture's full path, tab by tab.
std::vector<std::string> allPictures(const AlbumSnapshot& s) {
    std::vector<std::string> out;
    for (const TabSnapshot& t : s.tabs)
        for (const PictureSnapshot& p : t.pictures) out.push_back(p.fileName);
    return out;
}

bool holds(const std::string& path, const std::string& picture) {
    int result = -1;
    const std::vector<std::string> pictures = allPictures(snapshotOfFile(path, &result));
    return result == kAlbumOk &&
           std::find(pictures.begin(), pictures.end(), picture) != pictures.end();
}

void addPicture(TAlbum& album, const std::string& path) {
    CAN* tabs = album.getCurrentTabCan();
    ASSERT_NE(tabs, nullptr);
    ASSERT_GT(tabs->count(), 0);
    album.setCurrentTab(static_cast<TTab*>(tabs->at(0)));
    ASSERT_EQ(album.addItem(
                  kOwner,
                  new TItem(kOwner, path.c_str(), "", "", album.getPStrDict(), album.getPBagMngr()),
                  nullptr),
              1);
}

// The hook's work: runs on opens of `path` while armed, never inside
// itself, until it answers true.
struct GapWork {
    std::string path;
    std::function<bool()> work;
    bool armed = false;
    bool running = false;
    bool done = false;
};
GapWork* gapWork = nullptr;

void runGapWork(const char* path) {
    if (gapWork == nullptr || !gapWork->armed || gapWork->running || gapWork->path != path) return;
    gapWork->running = true;
    const bool finished = gapWork->work();
    gapWork->running = false;
    if (finished) {
        gapWork->armed = false;
        gapWork->done = true;
    }
}

class AlbumSharing : public ::testing::Test {
protected:
    void SetUp() override {
        setSettingsDirectory(dir.subdir("settings"));
        path = dir.file("shared.alb");
        ASSERT_TRUE(writeAlbumFile(path, sampleAlbumSpec()));
        gapWork = &gap;
        gap.path = path;
        setOpenGapHook(runGapWork);
    }
    void TearDown() override {
        setOpenGapHook(nullptr);
        gapWork = nullptr;
    }

    TempDir dir{"sharing"};
    std::string path;
    GapWork gap;
};

// A second program opens the album just before the first renames its save
// into place, and gets the lock only once the first has let go of the old
// file. It must not end up holding the old file, now nameless, as if it
// were the album: saving that would throw the first program's save away.
TEST_F(AlbumSharing, OpenThatLocksAReplacedFileReadsTheNewOne) {
    OpenedAlbum first(path);
    ASSERT_EQ(first.result, kAlbumOk);
    addPicture(*first.album, "/pics/first.jpg");
    int firstSaved = -1;
    gap.work = [&] {
        firstSaved = first.album->save(0, path.c_str(), 0);
        return true;
    };
    gap.armed = true;

    TAlbumView notebook;
    TAlbum second(&notebook, path.c_str());
    notebook.setAlbum(&second);
    const int opened = second.initialize(kOwner, 0, 0);
    ASSERT_TRUE(gap.done);
    EXPECT_EQ(firstSaved, kAlbumOk);
    EXPECT_EQ(opened, kAlbumOk);
    // The first program holds the new file: the second reads it, read-only.
    EXPECT_EQ(second.isWritable(), 0);
    const std::vector<std::string> read = allPictures(snapshotOf(second));
    EXPECT_NE(std::find(read.begin(), read.end(), "/pics/first.jpg"), read.end());
    addPicture(second, "/pics/second.jpg");
    EXPECT_EQ(second.save(0, path.c_str(), 0), kAlbumNotWritable);
    EXPECT_TRUE(holds(path, "/pics/first.jpg"));
}

// A second program takes the album in the moment after the first renamed
// its save into place and before it opened the new file again. The first
// then holds no file; it must not save over the second program's work.
TEST_F(AlbumSharing, AlbumThatLostItsFileAfterASaveDoesNotSaveOverIt) {
    OpenedAlbum first(path);
    ASSERT_EQ(first.result, kAlbumOk);
    addPicture(*first.album, "/pics/first.jpg");
    std::unique_ptr<OpenedAlbum> second;
    gap.work = [&] {
        second = std::make_unique<OpenedAlbum>(path);
        return true;
    };
    gap.armed = true;
    // The first open of the album's path during the save is the reopen.
    EXPECT_EQ(first.album->save(0, path.c_str(), 0), kAlbumOk);
    ASSERT_TRUE(gap.done);
    ASSERT_EQ(second->result, kAlbumOk);
    ASSERT_EQ(second->album->isWritable(), 1) << "the second program holds the album";

    addPicture(*second->album, "/pics/second.jpg");
    ASSERT_EQ(second->album->save(0, path.c_str(), 0), kAlbumOk);
    second.reset();

    // The first still shows its album and may save it under a new name,
    // but not over the file it lost.
    EXPECT_EQ(first.album->isWritable(), 0);
    addPicture(*first.album, "/pics/first-again.jpg");
    EXPECT_EQ(first.album->save(0, path.c_str(), 0), kAlbumNotWritable);
    EXPECT_TRUE(holds(path, "/pics/first.jpg"));
    EXPECT_TRUE(holds(path, "/pics/second.jpg"));
    const std::string copy = dir.file("copy.alb");
    EXPECT_EQ(first.album->save(0, copy.c_str(), 0), kAlbumOk);
    EXPECT_TRUE(holds(copy, "/pics/first-again.jpg"));
}

// The same moment in a batch merge, between two sources: the target album
// lost its file, so the batch stops instead of saving over what the other
// program saved meanwhile.
TEST_F(AlbumSharing, BatchMergeThatLostItsTargetStops) {
    AlbumSpec one;
    one.tabs = {{"One", {{"/src/one.jpg", "", ""}}}};
    AlbumSpec two;
    two.tabs = {{"Two", {{"/src/two.jpg", "", ""}}}};
    std::string a = dir.file("one.alb"), b = dir.file("two.alb");
    ASSERT_TRUE(writeAlbumFile(a, one));
    ASSERT_TRUE(writeAlbumFile(b, two));

    // The target's path is opened first by the batch's read, then again
    // after the save between the sources: the hook waits for the second.
    int targetOpens = 0;
    int otherSaved = -1;
    gap.work = [&] {
        if (++targetOpens < 2) return false;
        OpenedAlbum other(path);
        if (other.result == kAlbumOk && other.album->isWritable() != 0) {
            addPicture(*other.album, "/pics/other.jpg");
            otherSaved = other.album->save(0, path.c_str(), 0);
        }
        return true;
    };
    gap.armed = true;
    std::string target = path;
    char* list[] = {a.data(), b.data()};
    int result = -1;
    MERGEALBUMS(target.data(), list, 2, nullptr, kOwner, 0, &result);
    ASSERT_EQ(targetOpens, 2);
    ASSERT_EQ(otherSaved, kAlbumOk);
    EXPECT_NE(result, kAlbumOk);
    EXPECT_TRUE(holds(path, "/pics/other.jpg"));
    EXPECT_TRUE(holds(path, "/src/one.jpg"));
    EXPECT_FALSE(holds(path, "/src/two.jpg"));
}

// A reader that takes no lock opens beside a writer that holds the album,
// or holds up a writer that opens after it not at all. However the saves
// then treat the name (two exchanges one after the other; a leftover of a
// save that died after its exchange, which names the reader's file under
// the temporary name and is removed by the next save), the reader's file
// keeps every byte it had, and the texts read only now are the old ones.
TEST_F(AlbumSharing, AnUnlockedReaderKeepsItsFileWhateverTheSavesDo) {
    const std::string original = TempDir::readFile(path);
    const AlbumSnapshot before = snapshotOfFile(path, nullptr);
    for (const bool leftover : {false, true}) {
        SCOPED_TRACE(leftover ? "a dead save's leftover" : "two saves");
        dir.writeFile("shared.alb", original);
        std::unique_ptr<OpenedAlbum> writer;
        if (!leftover) writer = std::make_unique<OpenedAlbum>(path);

        TAlbumView notebook;
        TAlbum reader(&notebook, path.c_str());
        notebook.setAlbum(&reader);
        reader.setUnlockedRead(1);
        ASSERT_EQ(reader.initialize(kOwner, 0, 0), kAlbumOk);
        EXPECT_EQ(reader.isWritable(), 0);

        if (leftover) {
            // The name goes to another album, the reader's file to the
            // temporary name, as a save leaves them when it dies there.
            ASSERT_TRUE(writeAlbumFile(dir.file("next.alb"), sampleAlbumSpec()));
            ASSERT_EQ(::rename(path.c_str(), dir.file("CPVER10.TMP").c_str()), 0);
            ASSERT_EQ(::rename(dir.file("next.alb").c_str(), path.c_str()), 0);
            writer = std::make_unique<OpenedAlbum>(path);
        }
        ASSERT_EQ(writer->result, kAlbumOk);
        ASSERT_EQ(writer->album->isWritable(), 1) << "the reader holds nobody up";
        for (const char* added : {"/pics/one.jpg", "/pics/two.jpg"}) {
            addPicture(*writer->album, added);
            TTab* tab = writer->album->getCurrentTab();
            ASSERT_NE(tab, nullptr);
            static_cast<TItem*>(tab->getCan()->at(0))->setCaption("A caption of the writer's");
            ASSERT_EQ(writer->album->save(0, path.c_str(), 0), kAlbumOk);
        }
        EXPECT_TRUE(holds(path, "/pics/two.jpg"));
        EXPECT_EQ(directoryEntries(dir.path()),
                  (std::vector<std::string>{"settings", "shared.alb"}));

        EXPECT_EQ(snapshotOf(reader), before);
        IStream* stream = reader.getStream();
        ASSERT_NE(stream, nullptr);
        ASSERT_EQ(stream->size(), original.size());
        std::string bytes(original.size(), '\0');
        ASSERT_TRUE(stream->readAt(0, bytes.data(), bytes.size()));
        EXPECT_TRUE(bytes == original) << "the reader's file was written into";
        writer.reset();
    }
}

}  // namespace
