#include "ops/opened_album.h"

#include <cstdio>
#include <unordered_map>
#include <vector>

#include "group/group.h"
#include "ops/album_items.h"
#include "ops/counted.h"
#include "ops/failure_text.h"
#include "ops/file_use.h"
#include "ops/notices.h"
#include "ops/paths.h"
#include "ops/refusal.h"
#include "ops/texts.h"
#include "ops/versions.h"
#include "platform/objects/can.h"
#include "platform/objects/item.h"
#include "platform/objects/tab.h"
#include "platform/objects/tocitem.h"
#include "platform/system/winapi.h"

namespace ops {

namespace {

std::string seconds(double wait) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", wait);
    return std::string(text) + (wait == 1 ? " second" : " seconds");
}

}  // namespace

OpenedAlbum::OpenedAlbum(const std::string& file, Access access, TAlbumView* view)
    : file_(file), view_(view != nullptr ? view : &ownView_) {
    if (file.empty()) refuse(Kind::Usage, "no album file was named");
    const std::string path = albumPath(file);
    if (path.size() >= std::size_t(kPathCapacity))
        refuse(Kind::Invalid, file + " is too long a path");
    const bool reading = access == Access::Read;
    if (lockWaitSeconds() > 0 && lockState(path, !reading) == LockState::Held)
        notice(file + " is in use by " + holderOf(path) + "; waiting up to " +
               seconds(lockWaitSeconds()));
    album_.reset(new TAlbum(view_, path.c_str()));
    view_->setAlbum(album_.get());
    // Readers share the file with each other; only editing takes it whole.
    album_->setReadOnlyOpen(reading ? 1 : 0);
    const int code = album_->initialize(0, 0, 0);
    if (code != kAlbumOk) {
        const bool memory =
            code == kAlbumNoDictionary || code == kAlbumNoBagManager || code == kAlbumNoGroup;
        const std::string why = openFailure(code, *album_, file);
        album_.reset();
        view_->setAlbum(nullptr);
        refuse(memory ? Kind::Failed : Kind::Invalid, why);
    }
    reading_ = reading;
    readOnly_ = reading ? std::string() : ops::readOnlyReason(*album_, file);
    if (access == Access::Edit && !readOnly_.empty()) {
        const std::string why = readOnly_;
        album_.reset();
        view_->setAlbum(nullptr);
        refuse(Kind::ReadOnly, why);
    }
    // Marked only now: a mark of our own would be taken for another's.
    use_ = std::make_unique<FileUse>(path);
}

OpenedAlbum::~OpenedAlbum() {
    album_.reset();
    view_->setAlbum(nullptr);
}

void OpenedAlbum::requireWritable() const {
    if (reading_) refuse(Kind::ReadOnly, file_ + " was opened only to be read");
    if (!readOnly_.empty()) refuse(Kind::ReadOnly, readOnly_);
}

void OpenedAlbum::save(const std::string& edit) {
    // A copy: save copies its argument into the album's own path.
    const std::string path = album_->getPath();
    album_->describeEdit(edit);
    const int code = album_->save(0, path.c_str(), 0);
    if (code != kAlbumOk) refuse(Kind::Failed, saveFailure(code, *album_, file_));
    use_ = std::make_unique<FileUse>(path);  // the saved file is a new one
    noticeVersionNotKept(*this);
}

std::vector<TTab*> OpenedAlbum::tabs() const {
    std::vector<TTab*> out;
    CAN* can = album_->getGroup() != nullptr ? album_->getGroup()->getCan() : nullptr;
    if (can == nullptr) return out;
    const int n = can->count();
    out.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i) {
        if (auto* tab = dynamic_cast<TTab*>(can->at(i))) out.push_back(tab);
    }
    return out;
}

TTab* OpenedAlbum::findCategory(const std::string& given) const {
    // Names are stored composed; one typed decomposed names them too.
    const std::string name = validUtf8(given) ? composed(given) : given;
    TTab* folded = nullptr;
    int foldedCount = 0;
    for (TTab* tab : tabs()) {
        const std::string tabName = nameOf(tab);
        if (tabName == name) return tab;
        if (sameIgnoringCase(tabName, name)) {
            folded = tab;
            ++foldedCount;
        }
    }
    if (foldedCount > 1)
        refuse(Kind::Invalid, file_ + " has " + grouped(foldedCount) + " categories named " +
                                  quoted(name) +
                                  " in different letter case; give the name exactly");
    return folded;
}

TTab* OpenedAlbum::requireCategory(const std::string& name) const {
    TTab* tab = findCategory(name);
    if (tab == nullptr) refuse(Kind::NotFound, file_ + " has no category named " + quoted(name));
    return tab;
}

std::vector<NamedPicture> OpenedAlbum::lookUpPictures(TTab* tab,
                                                      const std::vector<std::string>& names,
                                                      bool required) const {
    std::vector<NamedPicture> found(names.size());
    CAN* pictures = tab->getCan();
    const int n = pictures != nullptr ? pictures->count() : 0;
    // The names are looked for, not the pictures: one lookup of each
    // picture's path and file name among them, and no picture kept.
    std::unordered_map<std::string, std::vector<std::size_t>> byPath, byName;
    std::size_t unresolved = 0;
    for (std::size_t k = 0; k < names.size(); ++k) {
        if (names[k].empty()) continue;
        ++unresolved;
        byPath[names[k]].push_back(k);
        const std::string absolute = absolutePath(names[k]);
        if (absolute != names[k]) byPath[absolute].push_back(k);
        byName[names[k]].push_back(k);
    }
    std::vector<TItem*> byNameItem(names.size(), nullptr);
    std::vector<int> byNamePlace(names.size(), -1), byNameCount(names.size(), 0);
    // Once every name has its path, file names no longer count.
    for (int i = 0; i < n && unresolved > 0; ++i) {
        auto* item = dynamic_cast<TItem*>(pictures->at(i));
        if (item == nullptr) continue;
        if (auto it = byPath.find(pathOf(item)); it != byPath.end()) {
            // The first picture of either path wins, as the walk meets it.
            for (std::size_t k : it->second) {
                if (found[k].item != nullptr) continue;
                found[k] = {item, i};
                --unresolved;
            }
        }
        if (auto it = byName.find(fileNameOf(item)); it != byName.end()) {
            for (std::size_t k : it->second) {
                byNameItem[k] = item;
                byNamePlace[k] = i;
                ++byNameCount[k];
            }
        }
    }
    // The first name that fits no picture, or two, is the one told of.
    for (std::size_t k = 0; k < names.size(); ++k) {
        if (found[k].item != nullptr) continue;
        if (byNameCount[k] > 1)
            refuse(Kind::Invalid, grouped(byNameCount[k]) + " pictures of " + nameOf(tab) +
                                      " are named " + quoted(names[k]) + "; give the full path");
        if (byNameCount[k] == 1) {
            found[k] = {byNameItem[k], byNamePlace[k]};
        } else if (required) {
            refuse(Kind::NotFound, "the category " + nameOf(tab) + " of " + file_ +
                                       " holds no picture " + quoted(names[k]));
        }
    }
    return found;
}

std::vector<NamedPicture> OpenedAlbum::requirePictures(
    TTab* tab, const std::vector<std::string>& names) const {
    return lookUpPictures(tab, names, true);
}

TItem* OpenedAlbum::findPicture(TTab* tab, const std::string& picture) const {
    return lookUpPictures(tab, {picture}, false).front().item;
}

TItem* OpenedAlbum::requirePicture(TTab* tab, const std::string& picture) const {
    return requirePictures(tab, {picture}).front().item;
}

TTOCItem* OpenedAlbum::entryOf(const TTab* tab) const {
    CAN* toc = album_->getTOCCan();
    if (toc == nullptr) return nullptr;
    const int n = toc->count();
    for (int i = 0; i < n; ++i) {
        WNDTHING* entry = toc->at(i);
        if (entry != nullptr && entry->getOwner() == tab) return dynamic_cast<TTOCItem*>(entry);
    }
    return nullptr;
}

}  // namespace ops
