// An album opened as a host opens one: a notebook view, initialize, the
// mark that tells other commands who holds it. Opening fails (refuses)
// unless the file was really read: an empty album standing in for a
// missing or unreadable file is never edited or saved. A file held by
// another open is waited for (lockWaitSeconds), saying so.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "album/album.h"
#include "album/album_view.h"

class TItem;
class TTab;
class TTOCItem;

namespace ops {

class FileUse;

// A picture a user named, and its place in its tab's container.
struct NamedPicture {
    TItem* item = nullptr;
    int place = -1;
};

class OpenedAlbum {
public:
    // Read: read-only, shared with other readers. Edit: it must be
    // writable. Browse: writable where it can be, else read-only with the
    // reason kept (readOnlyReason).
    enum class Access { Read, Edit, Browse };
    // `view` is the host's notebook view and outlives the album; without
    // one the album gets a headless view of its own.
    OpenedAlbum(const std::string& file, Access access, TAlbumView* view = nullptr);
    ~OpenedAlbum();
    OpenedAlbum(const OpenedAlbum&) = delete;
    OpenedAlbum& operator=(const OpenedAlbum&) = delete;

    TAlbum& album() { return *album_; }
    const TAlbum& album() const { return *album_; }
    TAlbumView& notebook() { return *view_; }
    // The file as the user named it, for sentences.
    const std::string& file() const { return file_; }

    // Why the album cannot be edited; empty when it can.
    const std::string& readOnlyReason() const { return readOnly_; }
    // Refuses unless the album may be edited (an album opened for Read
    // never may).
    void requireWritable() const;

    // Saves the album over its own file through TAlbum::save; the file
    // it replaces becomes an earlier version told by `edit` (what was done,
    // one line), and a version not kept is said once.
    void save(const std::string& edit = std::string());

    // The tabs of the album, in order.
    std::vector<TTab*> tabs() const;
    // A category by name: the exact name, else the one name equal to it
    // ignoring letter case. Null when there is none.
    TTab* findCategory(const std::string& name) const;
    TTab* requireCategory(const std::string& name) const;
    // A picture of `tab`: its full path, the path made absolute, or its
    // file name when only one picture of the tab carries it.
    TItem* findPicture(TTab* tab, const std::string& picture) const;
    TItem* requirePicture(TTab* tab, const std::string& picture) const;
    // The same for many names, in one walk of the tab: naming N pictures
    // of a tab of M costs N + M. Refuses at the first name that fits none
    // (or two), as naming them one by one would.
    std::vector<NamedPicture> requirePictures(TTab* tab,
                                              const std::vector<std::string>& names) const;
    // True the first time it is asked about `what` (a reason a host tells
    // once while the album is open).
    bool firstTimeSaid(int what) { return said_.insert(what).second; }

    // The contents entry that stands for `tab`, or null.
    TTOCItem* entryOf(const TTab* tab) const;

private:
    std::vector<NamedPicture> lookUpPictures(TTab* tab, const std::vector<std::string>& names,
                                             bool required) const;

    std::string file_;
    TAlbumView ownView_;  // outlives the album that points to it
    TAlbumView* view_;
    std::unique_ptr<TAlbum> album_;
    std::string readOnly_;
    bool reading_ = false;  // opened for Read: shared with readers, never written
    std::unique_ptr<FileUse> use_;
    std::set<int> said_;
};

}  // namespace ops
