// Pictures made on several threads while an album is read: the album is the
// one a single thread reads, picture by picture, and damage that only the
// threads making the pictures see still refuses it.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "album/album.h"
#include "album/album_view.h"
#include "group/group.h"
#include "platform/objects/can.h"
#include "platform/objects/item.h"
#include "platform/objects/picture_reader.h"
#include "platform/objects/picturepool.h"
#include "platform/objects/tab.h"
#include "support/album_files.h"
#include "support/temp_dir.h"

namespace {

constexpr int kBigTab = 20000;  // more than two transfers of records

enum class Threads { One, Several };

std::string nameOf(Threads t) {
    return t == Threads::One ? "one thread" : "several threads";
}

// Small and empty tabs sharing transfers, one large tab spanning several,
// current pictures in some, the large one last so that its records end
// where the dictionary starts.
AlbumSpec mixedAlbum() {
    AlbumSpec spec;
    for (int t = 0; t < 12; ++t) {
        TabSpec tab{"Tab " + std::to_string(t), {}, t == 5, t % 3 == 0 ? t : -1};
        for (int i = 0; i < t * 37; ++i) {
            const std::string n = std::to_string(t) + "-" + std::to_string(i);
            tab.pictures.push_back({"/p/" + std::to_string(i % 4) + "/" + n + ".jpg",
                                    i % 5 == 0 ? "" : "caption " + n,
                                    "kw" + std::to_string(i % 7)});
        }
        spec.tabs.push_back(tab);
    }
    spec.tabs.push_back({"Found", {}, false, -1});
    TabSpec big{"Big", {}, false, 17000};
    for (int i = 0; i < kBigTab; ++i)
        big.pictures.push_back({"/big/" + std::to_string(i % 9) + "/" + std::to_string(i) + ".jpg",
                                "big " + std::to_string(i % 100), ""});
    spec.tabs.push_back(big);
    return spec;
}

std::string text(char* (TItem::*get)(char*, int) const, const TItem* p) {
    char buffer[512] = {};
    (p->*get)(buffer, sizeof buffer);
    return buffer;
}

// Everything a reader of the album can tell about its tabs and pictures.
std::vector<std::string> describe(const TAlbum& album) {
    std::vector<std::string> lines;
    CAN* tabs = album.getCurrentTabCan();
    for (int t = 0; t < tabs->count(); ++t) {
        auto* tab = static_cast<TTab*>(tabs->at(t));
        char name[TTab::kNameSize] = {};
        tab->getName(name, sizeof name);
        CAN* pictures = tab->getCan();
        lines.push_back(std::string(name) + " count " + std::to_string(pictures->count()) +
                        " current " + std::to_string(pictures->indexOf(tab->getCurrentItem())) +
                        (tab->isSelected() ? " selected" : ""));
        for (int i = 0; i < pictures->count(); ++i) {
            auto* p = static_cast<TItem*>(pictures->at(i));
            lines.push_back(text(&TItem::getFileName, p) + "|" + text(&TItem::getCaption, p) + "|" +
                            text(&TItem::getKeywords, p) + "|" +
                            (p->getOwner() == tab ? "owned" : "NOT OWNED") + "|" +
                            std::to_string(pictures->indexOf(p) - i));
        }
    }
    lines.push_back("current tab " + std::to_string(tabs->indexOf(album.getCurrentTab())));
    lines.push_back("current picture " + (album.getCurrentItem()
                                              ? text(&TItem::getFileName, album.getCurrentItem())
                                              : std::string("none")));
    return lines;
}

struct Opened {
    int result = -1;
    std::vector<std::string> lines;
    int saved = -1;
};

// Opens (and, when given a path, saves) on a thread of its own, so that
// the blocks its pictures were made in are all let go of when it is done.
Opened openOnItsOwnThread(Threads threads, const std::string& path, const std::string& saveAs) {
    Opened out;
    std::thread([&] {
        PictureReader::setParallelFrom(
            threads == Threads::Several ? 0 : std::numeric_limits<std::uint64_t>::max());
        TAlbumView view;
        TAlbum album(&view, path.c_str());
        view.setAlbum(&album);
        out.result = album.initialize(1, 0, 0);
        if (out.result == kAlbumOk) out.lines = describe(album);
        if (out.result == kAlbumOk && !saveAs.empty()) out.saved = album.save(0, saveAs.c_str(), 0);
    }).join();
    return out;
}

class PictureReading : public ::testing::Test {
protected:
    void SetUp() override { previous = PictureReader::parallelFrom(); }
    void TearDown() override { PictureReader::setParallelFrom(previous); }
    std::uint64_t previous = 0;
    TempDir dir{"reader"};
};

TEST_F(PictureReading, SeveralThreadsMakeTheAlbumOneThreadMakes) {
    AlbumFileLayout layout;
    const std::string path = dir.file("mixed.alb");
    ASSERT_TRUE(writeAlbumFile(path, mixedAlbum(), &layout));
    const std::size_t blocks = picturepool::blocksInUse();

    const Opened one = openOnItsOwnThread(Threads::One, path, dir.file("one.alb"));
    const Opened several = openOnItsOwnThread(Threads::Several, path, dir.file("several.alb"));
    ASSERT_EQ(one.result, kAlbumOk);
    ASSERT_EQ(several.result, kAlbumOk);
    ASSERT_EQ(one.lines.size(), several.lines.size());
    for (std::size_t i = 0; i < one.lines.size(); ++i)
        ASSERT_EQ(several.lines[i], one.lines[i]) << "line " << i;
    // The first current picture of any tab, as a single thread reads it.
    EXPECT_EQ(one.lines.back(), "current picture /p/3/3-3.jpg");
    EXPECT_EQ(one.lines[one.lines.size() - 2], "current tab 5");

    // Saved again, both are the file they were read from, byte for byte.
    ASSERT_EQ(one.saved, kAlbumOk);
    ASSERT_EQ(several.saved, kAlbumOk);
    const std::string original = TempDir::readFile(path);
    EXPECT_TRUE(TempDir::readFile(dir.file("one.alb")) == original);
    EXPECT_TRUE(TempDir::readFile(dir.file("several.alb")) == original);
    // Every picture made on a worker went with its album.
    EXPECT_EQ(picturepool::blocksInUse(), blocks);
}

TEST_F(PictureReading, DamageInRecordsFarIntoALargeTabIsRefusedEitherWay) {
    AlbumFileLayout layout;
    const std::string good = dir.file("good.alb");
    ASSERT_TRUE(writeAlbumFile(good, mixedAlbum(), &layout));
    const std::string bytes = TempDir::readFile(good);
    // The large tab comes last: its records end where the dictionary starts.
    auto recordAt = [&](int index) {
        return layout.dictionary - std::uint64_t(kBigTab - index) * TItem::kRecordSize;
    };
    // Its container record ("CN", the count) stands right before them.
    const std::uint64_t records = recordAt(0);
    ASSERT_EQ(bytes.substr(records - 6, 2), "CN");
    ASSERT_EQ(bytes.substr(records - 4, 4), std::string("\x20\x4e\0\0", 4));
    struct Damage {
        const char* name;
        std::uint64_t offset;
    };
    const Damage damages[] = {
        {"a folder the album does not have", recordAt(15000) + 4},
        {"a file name beyond the dictionary", recordAt(19999) + 8},
        {"a caption beyond the dictionary", recordAt(9000) + 12},
    };
    for (const Damage& d : damages) {
        for (Threads threads : {Threads::One, Threads::Several}) {
            SCOPED_TRACE(std::string(d.name) + ", " + nameOf(threads));
            const std::string path = dir.writeFile("damaged.alb", bytes);
            ASSERT_TRUE(damageFile(path, d.offset, std::string("\xF0\xFF\xFF\x7F", 4)));
            const Opened opened = openOnItsOwnThread(threads, path, "");
            EXPECT_EQ(opened.result, kAlbumReadFailed);
        }
    }
    // Undamaged, the same file reads either way.
    for (Threads threads : {Threads::One, Threads::Several})
        EXPECT_EQ(openOnItsOwnThread(threads, good, "").result, kAlbumOk) << nameOf(threads);
}

}  // namespace
