#include "ops/listing.h"

#include <unistd.h>

#include <algorithm>

#include "album/album.h"
#include "ops/album_items.h"
#include "ops/file_use.h"
#include "ops/metadata.h"
#include "ops/opened_album.h"
#include "ops/paths.h"
#include "platform/objects/can.h"
#include "platform/objects/item.h"
#include "platform/objects/tab.h"

namespace ops {

namespace {

std::string headerText(const char* field, std::size_t size) {
    std::size_t n = 0;
    while (n < size && field[n] != '\0') ++n;
    return std::string(field, n);
}

}  // namespace

HoldBeforeOpening holdBeforeOpening(const std::string& file) {
    const std::string path = albumPath(file);
    HoldBeforeOpening hold;
    hold.held = lockState(path, true) == LockState::Held;
    if (hold.held) hold.user = markedUser(path);
    return hold;
}

AlbumFacts albumFacts(OpenedAlbum& opened, const HoldBeforeOpening& before) {
    TAlbum& album = opened.album();
    const TAlbumHeader& header = album.getHeader();
    AlbumFacts facts;
    facts.signature.assign(header.signature, sizeof header.signature);
    facts.notice = headerText(header.notice, sizeof header.notice);
    facts.version = header.version;
    facts.formatLevel = header.formatLevel;
    facts.user = before.user;
    // Opened to read, so what an edit would meet is asked of the file.
    if (album.isOnAlternateDrive() != 0) {
        facts.readOnly = "alternate picture drive";
    } else if (::access(album.getPath(), W_OK) != 0) {
        facts.readOnly = "read-only file";
    } else if (before.held) {
        facts.readOnly =
            before.user.empty() ? "in use by another program" : "in use by another album command";
    }
    facts.categories = static_cast<int>(opened.tabs().size());
    facts.pictures = album.getNumberImages();
    facts.currentCategory = album.getCurrentTab();
    facts.currentPicture = currentPictureOf(album);
    facts.foundCategory = album.getFoundTab();
    return facts;
}

Categories listCategories(const OpenedAlbum& album) {
    Categories out;
    const std::vector<TTab*> tabs = album.tabs();
    out.categories.reserve(tabs.size());
    for (TTab* tab : tabs) {
        const int count = pictureCount(tab);
        out.categories.push_back({tab, count});
        out.pictures += count;
    }
    return out;
}

int listPictures(TTab* category, bool readFiles,
                 const std::function<void(const ListedPicture&)>& each) {
    CAN* pictures = category->getCan();
    const int n = pictures != nullptr ? pictures->count() : 0;
    constexpr int kBatch = 4096;
    std::vector<TItem*> items;
    std::vector<std::string> paths;
    for (int start = 0; start < n; start += kBatch) {
        const int end = std::min(n, start + kBatch);
        items.clear();
        paths.clear();
        for (int i = start; i < end; ++i) {
            auto* item = dynamic_cast<TItem*>(pictures->at(i));
            if (item == nullptr) continue;
            items.push_back(item);
            paths.push_back(pathOf(item));
        }
        std::vector<TPictureInfo> infos;
        if (readFiles) infos = readInfos(paths);
        for (std::size_t i = 0; i < items.size(); ++i)
            each({items[i], paths[i], readFiles ? &infos[i] : nullptr});
    }
    return n;
}

}  // namespace ops
