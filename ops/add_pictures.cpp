#include "ops/add_pictures.h"

#include <memory>

#include "album/album.h"
#include "ops/engine_messages.h"
#include "ops/metadata.h"
#include "ops/opened_album.h"
#include "ops/picture_files.h"
#include "ops/refusal.h"
#include "platform/objects/can.h"
#include "platform/objects/item.h"
#include "platform/objects/tab.h"

namespace ops {

namespace {

// New pictures go onto the album's current tab; the user's own current tab
// and picture are put back after.
class OntoTab {
public:
    OntoTab(TAlbum& album, TTab* tab)
        : album_(album), tab_(album.getCurrentTab()), item_(album.getCurrentItem()) {
        album.setCurrentTab(tab);
    }
    ~OntoTab() {
        album_.setCurrentTab(tab_);
        album_.setCurrentItem(item_);
    }
    OntoTab(const OntoTab&) = delete;
    OntoTab& operator=(const OntoTab&) = delete;

private:
    TAlbum& album_;
    TTab* tab_;
    TItem* item_;
};

}  // namespace

AddedPictures addPictures(OpenedAlbum& opened, const AddPictures& request) {
    opened.requireWritable();
    if (request.tab == nullptr) refuse(Kind::Usage, "no category was named");
    if (request.paths.empty()) refuse(Kind::Usage, "no picture or folder was named");
    PictureFiles found = pictureFiles(request.paths, request.recursive);
    AddedPictures out;
    out.files = std::move(found.files);
    out.emptyFolders = std::move(found.emptyFolders);
    out.walkedAlready = std::move(found.walkedAlready);
    if (out.files.empty()) return out;
    // What the files say of themselves, read side by side before the album
    // changes.
    std::vector<TPictureInfo> infos;
    if (request.metadata) infos = readInfos(out.files);
    for (std::size_t i = 0; i < infos.size(); ++i) {
        if (infos[i].damaged && infos[i].fault == PictureDamage::None)
            out.damaged.push_back(out.files[i]);
    }

    TAlbum& album = opened.album();
    TTab* tab = request.tab;
    EngineMessages messages(request.messages);
    {
        OntoTab onto(album, tab);
        for (std::size_t i = 0; i < out.files.size(); ++i) {
            const std::string& path = out.files[i];
            const std::string caption = request.metadata ? metadataCaption(infos[i]) : "";
            const std::string keywords = request.metadata ? metadataKeywords(infos[i]) : "";
            auto item = std::make_unique<TItem>(0, path.c_str(), caption.c_str(), keywords.c_str(),
                                                album.getPStrDict(), album.getPBagMngr());
            // A refused picture stays ours.
            if (album.addItem(0, item.get(), nullptr) != 0 &&
                tab->getCan()->indexOf(item.get()) >= 0) {
                item.release();
                ++out.added;
                if (!infos.empty() && infos[i].fault != PictureDamage::None)
                    out.faulty.push_back({path, infos[i].fault});
            } else {
                out.refused.push_back(path);
            }
        }
    }
    out.messages = messages.take();
    return out;
}

}  // namespace ops
