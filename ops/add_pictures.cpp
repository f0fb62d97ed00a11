/*
 * Adds picture files to one category of an opened album and reports what became of them. The paths
 * are first resolved to files, then metadata and fingerprints are read for all of them, and only
 * then does the album change, one picture at a time. The results of that read are matched to the
 * files by index. While pictures go in, the target tab is the album's current one, and a scope
 * guard puts the earlier selection back.
 */
#include "ops/add_pictures.h"

#include <algorithm>
#include <memory>

#include "album/album.h"
#include "ops/album_items.h"
#include "ops/engine_messages.h"
#include "ops/fingerprints.h"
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
        // The tab goes back before the picture, the same order in which they were saved.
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
    // The lists of empty and already walked folders are filled by now, so a request that finds no
    // files still reports them.
    if (out.files.empty()) return out;
    // What the files say of themselves, read side by side before the album
    // changes.
    ReadForAdding read = readForAdding(out.files, request.metadata);
    const std::vector<TPictureInfo>& infos = read.infos;
    const auto& fingerprints = read.fingerprints;
    // A timeout takes precedence over damage. A file with a specific fault is left out here and
    // listed as faulty further down, once it has been added.
    for (std::size_t i = 0; i < infos.size(); ++i) {
        if (infos[i].timedOut) {
            out.slow.push_back(out.files[i]);
        } else if (infos[i].damaged && infos[i].fault == PictureDamage::None) {
            out.damaged.push_back(out.files[i]);
        }
    }

    TAlbum& album = opened.album();
    TTab* tab = request.tab;
    ContentIndex held(album);
    EngineMessages messages(request.messages);
    {
        // The block ends before the messages are taken, so the selection is restored while they
        // are still being collected.
        OntoTab onto(album, tab);
        for (std::size_t i = 0; i < out.files.size(); ++i) {
            const std::string& path = out.files[i];
            const bool hasFingerprint = fingerprints[i].first == FingerprintResult::Ok;
            const TFingerprint& fingerprint = fingerprints[i].second;
            bool elsewhere = false;
            if (hasFingerprint) {
                const std::vector<ContentIndex::Holder> others = held.others(fingerprint, path);
                const auto here = std::find_if(others.begin(), others.end(),
                                               [&](const auto& h) { return h.tab == tab; });
                // A match in the target tab is reported even when duplicates are kept; otherwise
                // the file is skipped and counts as neither added nor refused.
                if (here != others.end()) {
                    out.sameContent.emplace_back(path, here->path);
                    if (!request.keepDuplicates) continue;
                }
                // A match in another tab does not stop the add; it only raises a count by one if
                // the picture goes in.
                elsewhere = std::any_of(others.begin(), others.end(),
                                        [&](const auto& h) { return h.tab != tab; });
            }
            const std::string caption = request.metadata ? metadataCaption(infos[i]) : "";
            const std::string keywords = request.metadata ? metadataKeywords(infos[i]) : "";
            auto item = std::make_unique<TItem>(0, path.c_str(), caption.c_str(), keywords.c_str(),
                                                album.getPStrDict(), album.getPBagMngr());
            // A refused picture stays ours.
            if (album.addItem(0, item.get(), nullptr) != 0 &&
                tab->getCan()->indexOf(item.get()) >= 0) {
                if (hasFingerprint) {
                    setFingerprint(album, item.get(), fingerprint);
                    // Later files of the same request are compared with this one too.
                    held.add(fingerprint, tab, path);
                    out.inOtherCategories += elsewhere;
                } else {
                    out.noFingerprint.emplace_back(path, fingerprintFailure(fingerprints[i].first));
                }
                // The tab holds the picture now, so the pointer gives up ownership.
                item.release();
                ++out.added;
                // The infos can be empty, hence the check before indexing.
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
