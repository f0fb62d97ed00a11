// What every `album` command shares: the error it ends with, opening an
// album the way a host does (a headless notebook, initialize), saving it,
// and finding categories and pictures by the names a user types.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "album/album.h"
#include "album/album_view.h"
#include "cli/file_use.h"
#include "platform/notebook/notebook.h"

class TItem;
class TTab;
class TTOCItem;

namespace cli {

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitProblem = 1;  // the command ran and found a problem
constexpr int kExitUsage = 2;    // the command line was wrong

// Ends a command: one sentence for standard error and the exit status.
struct Failure {
    std::string message;
    int status = kExitProblem;
};
[[noreturn]] void fail(std::string message, int status = kExitProblem);

// A path as the engine keeps it: absolute and without "." or "..".
std::string absolutePath(const std::string& path);
// The path of an album file as the engine is given it: absolute, and the
// album itself when `file` is a link to it.
std::string albumPath(const std::string& file);
// The name shown for a file in messages: as the user typed it.
std::string quoted(const std::string& text);
bool validUtf8(const std::string& text);
// Whether two paths name one existing file.
bool sameFile(const std::string& a, const std::string& b);

// Why an album that opened is not writable; empty when it is.
std::string readOnlyReason(const TAlbum& album, const std::string& file);
// The sentence for a result code of opening `file`.
std::string openFailure(int code, const TAlbum& album, const std::string& file);
// What a cause of a failed save means, as the end of a sentence ("the
// disk is full"); empty when nothing more is known.
std::string causeText(FileCause cause, int error);
// The sentence for a result code of saving `file`, with the cause the
// album recorded.
std::string saveFailure(int code, const TAlbum& album, const std::string& file);
// The same for a cause learnt elsewhere (a batch function).
std::string saveFailure(int code, FileCause cause, int error, const std::string& file);

// A picture a user named, and its place in its tab's container.
struct NamedPicture {
    TItem* item = nullptr;
    int place = -1;
};

// An album opened as a host opens one. Construction fails (throws Failure)
// unless initialize answered 0, that is unless the file was really read:
// an empty album standing in for a missing or unreadable file is never
// edited or saved. With Access::Edit the album must also be writable.
// With Access::Read it is opened read-only, shared with other readers.
// A file held by another open is waited for (lockWaitSeconds), saying so.
class Session {
public:
    enum class Access { Read, Edit };
    Session(const std::string& file, Access access);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    TAlbum& album() { return *album_; }
    TAlbumView& notebook() { return notebook_; }
    const std::string& file() const { return file_; }

    // Saves the album over its own file through TAlbum::save.
    void save();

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
    // of a tab of M costs N + M. Fails at the first name that fits none
    // (or two), as naming them one by one would.
    std::vector<NamedPicture> requirePictures(TTab* tab,
                                              const std::vector<std::string>& names) const;
    // The contents entry that stands for `tab`, or null.
    TTOCItem* entryOf(const TTab* tab) const;

private:
    std::vector<NamedPicture> lookUpPictures(TTab* tab, const std::vector<std::string>& names,
                                             bool required) const;

    std::string file_;
    TAlbumView notebook_;  // outlives the album that points to it
    std::unique_ptr<TAlbum> album_;
    std::unique_ptr<FileUse> use_;
};

// The current tab's own current picture. The album's may lie on an earlier
// tab: reading takes the first current picture met in the file.
TItem* currentPictureOf(const TAlbum& album);

// Texts of tabs and pictures.
std::string nameOf(const TTab* tab);
std::string pathOf(const TItem* item);
std::string fileNameOf(const TItem* item);
std::string captionOf(const TItem* item);
std::string keywordsOf(const TItem* item);
int pictureCount(const TTab* tab);
// Letter case ignored, as the engine compares category names.
bool sameIgnoringCase(const std::string& a, const std::string& b);

}  // namespace cli
