// Removing many pictures of one category at once: what removeItem does for
// each, the rest of the tab in its order, the tab's key index in step.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "album/album.h"
#include "album/album_view.h"
#include "platform/objects/can.h"
#include "platform/objects/item.h"
#include "platform/objects/tab.h"

namespace {

struct Opened {
    Opened() : album(std::make_unique<TAlbum>(&view, nullptr)) {
        view.setAlbum(album.get());
        album->initialize(0, 0, 0);  // an empty album
        for (const char* name : {"Beach", "Hills"}) {
            auto* tab = new TTab(0, name, album->getPStrDict(), album->getPBagMngr());
            album->addNewTab(tab, nullptr, 1);
            album->setCurrentTab(tab);
            for (int i = 0; i < 6; ++i) {
                const std::string path =
                    "/p/" + std::string(name) + "/" + std::to_string(i) + ".jpg";
                album->addItem(
                    0,
                    new TItem(0, path.c_str(), "", "", album->getPStrDict(), album->getPBagMngr()),
                    nullptr);
            }
            tabs.push_back(tab);
        }
    }
    ~Opened() {
        album.reset();
        view.setAlbum(nullptr);
    }
    TItem* picture(int tab, int i) { return static_cast<TItem*>(tabs[tab]->getCan()->at(i)); }
    std::vector<std::string> names(int tab) {
        std::vector<std::string> out;
        CAN* can = tabs[tab]->getCan();
        for (int i = 0; i < can->count(); ++i) {
            char name[64];
            out.push_back(static_cast<TItem*>(can->at(i))->getName(name, sizeof name));
        }
        return out;
    }
    TAlbumView view;
    std::unique_ptr<TAlbum> album;
    std::vector<TTab*> tabs;
};

TEST(AlbumRemovePictures, TakesTheNamedPicturesOfTheTabOnly) {
    Opened o;
    TItem* current = o.picture(0, 4);
    o.tabs[0]->setCurrentItem(current);
    o.album->setCurrentItem(current);
    const std::uint32_t key = current->getKey();
    ASSERT_EQ(o.tabs[0]->findKey(key), current);
    o.album->modified(0);
    // A picture of another tab and a null one are left alone.
    const std::vector<TItem*> going = {o.picture(0, 4), o.picture(0, 1), o.picture(1, 0), nullptr,
                                       o.picture(0, 5)};
    EXPECT_EQ(o.album->removePictures(0, o.tabs[0], going, 0), 3);
    EXPECT_EQ(o.names(0), (std::vector<std::string>{"0.jpg", "2.jpg", "3.jpg"}));
    EXPECT_EQ(o.names(1).size(), 6u);
    EXPECT_EQ(o.album->isModified(), 1);
    EXPECT_EQ(o.album->getCurrentItem(), nullptr);
    EXPECT_EQ(o.tabs[0]->getCurrentItem(), nullptr);
    EXPECT_EQ(o.tabs[0]->findKey(key), nullptr);
    // The rest is still found where it stands.
    EXPECT_EQ(o.tabs[0]->getCan()->indexOf(o.picture(0, 2)), 2);
    EXPECT_EQ(o.tabs[0]->findKey(o.picture(0, 2)->getKey()), o.picture(0, 2));
    // Nothing of the tab named: nothing changes.
    o.album->modified(0);
    EXPECT_EQ(o.album->removePictures(0, o.tabs[0], {o.picture(1, 1)}, 0), 0);
    EXPECT_EQ(o.album->isModified(), 0);
    EXPECT_EQ(o.album->removePictures(0, nullptr, {o.picture(1, 1)}, 0), 0);
}

}  // namespace
