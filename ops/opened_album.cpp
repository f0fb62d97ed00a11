#include "ops/opened_album.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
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
#include "platform/system/istream.h"
#include "platform/system/winapi.h"

namespace ops {

namespace {

std::string seconds(double wait) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", wait);
    return std::string(text) + (wait == 1 ? " second" : " seconds");
}

thread_local LentAlbum* lentHere = nullptr;

// What a command that waited, or gave up waiting, can do about it.
constexpr const char* kWaitHint = "--wait SECONDS sets how long";

bool statOf(const std::string& path, struct stat& st) {
    return ::stat(path.c_str(), &st) == 0;
}

EditWatch editWatch;

bool stopAsked() {
    return editWatch.stopAsked != nullptr && editWatch.stopAsked();
}

}  // namespace

LentAlbum::LentAlbum(OpenedAlbum& album, std::function<void(const std::string&)> save)
    : album_(album), save_(std::move(save)), outer_(lentHere) {
    lentHere = this;
}

LentAlbum::~LentAlbum() {
    lentHere = outer_;
}

void setEditWatch(EditWatch watch) {
    editWatch = watch;
}

bool editStopAsked() {
    return stopAsked();
}

OpenedAlbum::OpenedAlbum(const std::string& file, Access access, TAlbumView* view)
    : file_(file), view_(view != nullptr ? view : &ownView_) {
    if (file.empty()) refuse(Kind::Usage, "no album file was named");
    const std::string path = albumPath(file);
    if (path.size() >= std::size_t(kPathCapacity))
        refuse(Kind::Invalid, file + " is too long a path");
    const bool reading = access == Access::Read || access == Access::ReadShared;
    // Without a lock there is nobody to wait for.
    const bool locking = access != Access::Read;
    if (lentHere != nullptr && sameFile(path, lentHere->album_.album().getPath())) {
        OpenedAlbum& host = lentHere->album_;
        lent_ = lentHere;
        active_ = &host.album();
        view_ = &host.notebook();
        reading_ = reading;
        readOnly_ = reading ? std::string() : host.readOnlyReason();
        if (access == Access::Edit && !readOnly_.empty()) refuse(Kind::ReadOnly, readOnly_);
        return;
    }
    // A lent album is the server's: its signals are its own.
    if (access == Access::Edit && editWatch.begins != nullptr) editWatch.begins();
    if (locking && lockWaitSeconds() > 0 && lockState(path, !reading) == LockState::Held)
        notice(file + " is in use by " + holderOf(path) + "; waiting up to " +
               seconds(lockWaitSeconds()) + " (" + kWaitHint + ")");
    album_.reset(new TAlbum(view_, path.c_str()));
    view_->setAlbum(album_.get());
    // Readers lock nothing (a merge source's check shares the file as the
    // batch will); only editing takes it whole.
    album_->setReadOnlyOpen(reading ? 1 : 0);
    album_->setUnlockedRead(locking ? 0 : 1);
    const int code = album_->initialize(0, 0, 0);
    if (code != kAlbumOk) {
        const bool memory =
            code == kAlbumNoDictionary || code == kAlbumNoBagManager || code == kAlbumNoGroup;
        std::string why = openFailure(code, *album_, file);
        if (locking && code == kAlbumNotOpened && lockState(path, !reading) == LockState::Held)
            why += "; try again when it is done (" + std::string(kWaitHint) + ")";
        album_.reset();
        view_->setAlbum(nullptr);
        refuse(memory ? Kind::Failed : Kind::Invalid, why);
    }
    active_ = album_.get();
    reading_ = reading;
    readOnly_ = reading ? std::string() : ops::readOnlyReason(*album_, file);
    if (access == Access::Edit && !readOnly_.empty()) {
        std::string why = readOnly_;
        // Writable but not had: someone holds it (readOnlyReason's last case).
        if (album_->isOnAlternateDrive() == 0 && ::access(path.c_str(), W_OK) == 0)
            why += "; try again when it is done (" + std::string(kWaitHint) + ")";
        album_.reset();
        view_->setAlbum(nullptr);
        active_ = nullptr;
        refuse(Kind::ReadOnly, why);
    }
    struct stat st;
    if (IStream* stream = album_->getStream(); stream != nullptr && statOf(path, st)) {
        read_ = {static_cast<unsigned long long>(st.st_dev),
                 static_cast<unsigned long long>(st.st_ino), static_cast<long long>(st.st_size),
                 static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
    }
    // A reader has the album in memory now, but for the texts, which are
    // read from the file when first asked for. The file stays open for
    // them, unlocked (or its lock let go now): a writer goes on at once,
    // and its save puts a new file under the name, leaving this one as it
    // was read. (Reading tens of megabytes of texts here would cost every
    // `info` and `ls` that never looks at them.) A reader leaves no mark:
    // it holds nobody up, so nobody is told of it.
    if (reading) {
        IStream* stream = album_->getStream();
        if (!locking || (stream != nullptr && stream->releaseReadLock())) return;
    }
    // Marked only now: a mark of our own would be taken for another's.
    use_ = std::make_unique<FileUse>(path);
}

bool OpenedAlbum::changedSinceRead(std::string& readAt) const {
    if (lent_ != nullptr) return false;  // the host's album, read by nobody but it
    struct stat st;
    const bool same =
        statOf(album_->getPath(), st) &&
        static_cast<unsigned long long>(st.st_dev) == read_.device &&
        static_cast<unsigned long long>(st.st_ino) == read_.inode &&
        static_cast<long long>(st.st_size) == read_.size &&
        static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec ==
            read_.modifiedNs;
    if (same) return false;
    const std::time_t when = static_cast<std::time_t>(read_.modifiedNs / 1000000000LL);
    std::tm local{};
    char text[32] = "";
    if (localtime_r(&when, &local) != nullptr)
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    readAt = text;
    return true;
}

OpenedAlbum::~OpenedAlbum() {
    if (lent_ != nullptr) return;  // the host's, and its view with it
    album_.reset();
    view_->setAlbum(nullptr);
}

void OpenedAlbum::requireWritable() const {
    if (reading_) refuse(Kind::ReadOnly, file_ + " was opened only to be read");
    if (!readOnly_.empty()) refuse(Kind::ReadOnly, readOnly_);
}

void OpenedAlbum::save(const std::string& edit) {
    if (lent_ != nullptr) {
        requireWritable();
        lent_->save_(edit);
        return;
    }
    // A copy: save copies its argument into the album's own path.
    const std::string path = album_->getPath();
    if (stopAsked())
        refuse(Kind::Failed,
               "interrupted: the edit of " + file_ + " was not saved; it is left as it was");
    struct stat before;
    const nlink_t names = statOf(path, before) ? before.st_nlink : 1;
    album_->describeEdit(edit);
    const int code = album_->save(0, path.c_str(), 0);
    if (code != kAlbumOk) {
        std::string why = saveFailure(code, *album_, file_);
        if (stopAsked()) why += "; interrupted, the edit is lost";
        refuse(Kind::Failed, why);
    }
    use_ = std::make_unique<FileUse>(path);  // the saved file is a new one
    // A save writes a new file and puts it under this name, so that a
    // crash never leaves half an album; the file's other names cannot be
    // moved along with it.
    if (names > 1) {
        const long long others = static_cast<long long>(names) - 1;
        notice(file_ + " was saved as a new file; its " +
               (others == 1 ? std::string("other name (a hard link) keeps")
                            : grouped(others) + " other names (hard links) keep") +
               " the album as it was before");
    }
    if (stopAsked())
        notice("interrupted while " + file_ + " was saved: the save ended, and it holds the edit");
    noticeVersionNotKept(*this);
}

std::vector<TTab*> OpenedAlbum::tabs() const {
    std::vector<TTab*> out;
    CAN* can = active_->getGroup() != nullptr ? active_->getGroup()->getCan() : nullptr;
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
    CAN* toc = active_->getTOCCan();
    if (toc == nullptr) return nullptr;
    const int n = toc->count();
    for (int i = 0; i < n; ++i) {
        WNDTHING* entry = toc->at(i);
        if (entry != nullptr && entry->getOwner() == tab) return dynamic_cast<TTOCItem*>(entry);
    }
    return nullptr;
}

}  // namespace ops
