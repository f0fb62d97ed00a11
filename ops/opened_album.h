// An album opened as a host opens one: a notebook view, initialize, the
// mark that tells other commands who holds it. Opening fails (refuses)
// unless the file was really read: an empty album standing in for a
// missing or unreadable file is never edited or saved. A file held by
// another open is waited for (lockWaitSeconds), saying so. An album opened
// only to be read takes no lock at all: it reads the album as last saved
// at once, whoever holds it for editing, and holds up no edit however
// long it works (a print).
#pragma once

#include <functional>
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
class OpenedAlbum;

// An album a host holds open, lent to what it runs on this thread for the
// scope's lifetime: an OpenedAlbum of the same file is then that album
// (the same engine object, never a second read of the file), and its save
// is the host's. The host runs it under its own lock.
class LentAlbum {
public:
    // `save` is given the description of the edit it saves.
    LentAlbum(OpenedAlbum& album, std::function<void(const std::string&)> save);
    ~LentAlbum();
    LentAlbum(const LentAlbum&) = delete;
    LentAlbum& operator=(const LentAlbum&) = delete;

private:
    friend class OpenedAlbum;
    OpenedAlbum& album_;
    std::function<void(const std::string&)> save_;
    LentAlbum* outer_;
};

// A picture a user named, and its place in its tab's container.
struct NamedPicture {
    TItem* item = nullptr;
    int place = -1;
};

// What a host is asked around an edit, so that an interrupted one is said
// for what it is: `begins` when an album is opened to be edited (where a
// host starts to catch Ctrl-C), `stopAsked` before and after its save.
// An edit stopped before its save is not saved; one stopped during the
// save is saved (the save is one step) and told so.
struct EditWatch {
    void (*begins)() = nullptr;
    bool (*stopAsked)() = nullptr;
};
void setEditWatch(EditWatch watch);
// Whether the host asked the edit under way to stop (for the edits a
// batch function saves).
bool editStopAsked();

class OpenedAlbum {
public:
    // Read: read-only and unlocked, the file as last saved, never waiting
    // for a writer. ReadShared: read-only with the shared lock a batch
    // merge takes of its sources, so waiting (and saying so) for a writer
    // as the merge would; let go once read. Edit: it must be writable.
    // Browse: writable where it can be, else read-only with the reason
    // kept (readOnlyReason).
    enum class Access { Read, ReadShared, Edit, Browse };
    // `view` is the host's notebook view and outlives the album; without
    // one the album gets a headless view of its own.
    OpenedAlbum(const std::string& file, Access access, TAlbumView* view = nullptr);
    ~OpenedAlbum();
    OpenedAlbum(const OpenedAlbum&) = delete;
    OpenedAlbum& operator=(const OpenedAlbum&) = delete;

    TAlbum& album() { return *active_; }
    const TAlbum& album() const { return *active_; }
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
    // one line), and a version not kept is said once. An album file with
    // other names (hard links) is replaced under this one only: the others
    // keep the album as it was, and a notice says so.
    void save(const std::string& edit = std::string());

    // Whether the album's file was changed or replaced since it was read;
    // when it was, `readAt` gets the modification time of the file read.
    bool changedSinceRead(std::string& readAt) const;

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
    std::unique_ptr<TAlbum> album_;  // null when lent
    TAlbum* active_ = nullptr;       // the own album or the lent one
    LentAlbum* lent_ = nullptr;
    std::string readOnly_;
    bool reading_ = false;  // opened for Read or ReadShared: never written
    std::unique_ptr<FileUse> use_;
    struct Version {
        unsigned long long device = 0, inode = 0;
        long long size = -1, modifiedNs = 0;
    };
    Version read_;  // the file as it was read
    std::set<int> said_;
};

}  // namespace ops
