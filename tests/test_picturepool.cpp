// Pictures made in shared blocks: a block lives exactly as long as some
// picture made in it, wherever that picture went and whichever thread lets
// it go; places keep the alignment their type needs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "platform/objects/bagmngr.h"
#include "platform/objects/can.h"
#include "platform/objects/item.h"
#include "platform/objects/picturepool.h"
#include "platform/objects/strdict.h"
#include "platform/objects/tab.h"

namespace {

struct Album {
    int ok = 0;
    std::unique_ptr<TStrDict> dict{new TStrDict(&ok, 0)};
    std::unique_ptr<TBagMngr> bags{new TBagMngr(nullptr, dict.get())};
    TTab* tab = new TTab(1, "Sea", dict.get(), bags.get());
    ~Album() { delete tab; }
};

// More pictures than two blocks hold.
constexpr int kPictures = int(picturepool::kBlockBytes / sizeof(TItem)) * 5 / 2;

// Fills `album`'s tab on a thread of its own, so that no block is still
// being filled when it returns.
void fillOnOtherThread(Album& album, int count) {
    std::thread([&] {
        for (int i = 0; i < count; ++i) {
            const std::string path = "/p/" + std::to_string(i) + ".jpg";
            album.tab->getCan()->append(
                new TItem(1, path.c_str(), "", "", album.dict.get(), album.bags.get(), album.tab));
        }
    }).join();
}

enum class Order { Forward, Backward, EveryOtherFirst };

class PoolLifetime : public ::testing::TestWithParam<Order> {};

TEST_P(PoolLifetime, BlocksLastUntilTheirLastPictureGoes) {
    const std::size_t before = picturepool::blocksInUse();
    auto album = std::make_unique<Album>();
    fillOnOtherThread(*album, kPictures);
    ASSERT_EQ(album->tab->getCan()->count(), kPictures);
    EXPECT_EQ(picturepool::blocksInUse(), before + 3);

    // Take the pictures out and let them go in the order under test; every
    // block must stay until its last picture is gone.
    std::vector<TItem*> pictures;
    CAN* can = album->tab->getCan();
    while (can->count() > 0)
        pictures.push_back(static_cast<TItem*>(can->detach(can->at(can->count() - 1))));
    std::reverse(pictures.begin(), pictures.end());  // as they were made
    std::vector<TItem*> order;
    if (GetParam() == Order::Forward) order = pictures;
    if (GetParam() == Order::Backward) order.assign(pictures.rbegin(), pictures.rend());
    if (GetParam() == Order::EveryOtherFirst) {
        for (int pass = 0; pass < 2; ++pass)
            for (std::size_t i = pass; i < pictures.size(); i += 2) order.push_back(pictures[i]);
    }
    ASSERT_EQ(order.size(), pictures.size());
    const TItem* last = order.back();
    for (std::size_t i = 0; i + 1 < order.size(); ++i) delete order[i];
    // The last picture keeps its block, and reads as it should.
    EXPECT_EQ(picturepool::blocksInUse(), before + 1);
    char name[64];
    EXPECT_NE(std::string(last->getName(name, sizeof name)).find(".jpg"), std::string::npos);
    delete last;
    EXPECT_EQ(picturepool::blocksInUse(), before);
}

INSTANTIATE_TEST_SUITE_P(Orders, PoolLifetime,
                         ::testing::Values(Order::Forward, Order::Backward,
                                           Order::EveryOtherFirst));

TEST(PicturePool, PicturesMovedToAnotherAlbumKeepTheirBlocks) {
    const std::size_t before = picturepool::blocksInUse();
    auto from = std::make_unique<Album>();
    auto to = std::make_unique<Album>();
    fillOnOtherThread(*from, kPictures);
    // Every third picture moves over; then the album it came from closes.
    CAN* src = from->tab->getCan();
    std::vector<TItem*> moved;
    for (int i = src->count() - 1; i >= 0; i -= 3) {
        auto* p = static_cast<TItem*>(src->detach(src->at(i)));
        p->moveInto(to->dict.get(), to->bags.get());
        to->tab->getCan()->append(p);
        moved.push_back(p);
    }
    from.reset();
    EXPECT_EQ(picturepool::blocksInUse(), before + 3);
    for (TItem* p : moved) {
        EXPECT_EQ(p->getOwner(), to->tab);
        char path[128];
        EXPECT_EQ(std::string(p->getFileName(path, sizeof path)).rfind("/p/", 0), 0u);
    }
    // Let go on another thread than the one that made them.
    std::thread([&] { to.reset(); }).join();
    EXPECT_EQ(picturepool::blocksInUse(), before);
}

// A picture class with room of its own; `Pad` sets its size and alignment.
template <std::size_t Pad, std::size_t Align>
struct alignas(Align) Padded : TItem {
    using TItem::TItem;
    unsigned char pad[Pad] = {};
};

template <class T>
void checkPlaces(std::size_t alignment) {
    std::vector<TItem*> made;
    for (int i = 0; i < 64; ++i) {
        made.push_back(new T(1, "/a/b.jpg", "", "", nullptr, nullptr, nullptr));
        // Another size in between, so that places do not line up by chance.
        made.push_back(new Padded<4, 8>(1, "/a/c.jpg", "", "", nullptr, nullptr, nullptr));
    }
    for (std::size_t i = 0; i < made.size(); i += 2) {
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(made[i]) % alignment, 0u) << i;
        // The object is writable over its whole size.
        auto* t = static_cast<T*>(made[i]);
        std::fill(std::begin(t->pad), std::end(t->pad), 0xAB);
    }
    for (TItem* p : made) delete p;
}

TEST(PicturePool, PlacesKeepTheAlignmentOfTheirType) {
    checkPlaces<Padded<4, 8>>(alignof(Padded<4, 8>));
    checkPlaces<Padded<8, 16>>(16);
    checkPlaces<Padded<40, 16>>(16);
    const std::size_t before = picturepool::blocksInUse();
    // Larger than a block: one block of its own, gone with it.
    auto* huge =
        new Padded<picturepool::kBlockBytes, 16>(1, "/h.jpg", "", "", nullptr, nullptr, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(huge) % 16, 0u);
    EXPECT_EQ(picturepool::blocksInUse(), before + 1);
    huge->pad[picturepool::kBlockBytes - 1] = 1;
    delete huge;
    EXPECT_EQ(picturepool::blocksInUse(), before);
}

TEST(PicturePool, PicturesMadeOneAfterAnotherLieSideBySide) {
    Album album;
    std::unique_ptr<TItem> first(new (std::nothrow) TItem(1, "/x/1.jpg", "", "", album.dict.get(),
                                                          album.bags.get(), nullptr));
    ASSERT_NE(first, nullptr);
    std::unique_ptr<TItem> second(
        new TItem(1, "/x/2.jpg", "", "", album.dict.get(), album.bags.get(), nullptr));
    const auto a = reinterpret_cast<std::uintptr_t>(first.get());
    const auto b = reinterpret_cast<std::uintptr_t>(second.get());
    // Unless the first took the last place of its block.
    if (a / picturepool::kBlockBytes == b / picturepool::kBlockBytes) {
        EXPECT_EQ(b - a, (sizeof(TItem) + 7) / 8 * 8);
    }
}

}  // namespace
