// Saving an album: the whole album goes into a new temporary file beside
// the target, which is made durable and then takes the target's name in
// one step, so the target always holds either the old or the new album;
// and only the file the album holds (or found there) is ever replaced.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "album/album.h"
#include "album/version_keeping.h"
#include "group/group.h"
#include "platform/objects/bagmngr.h"
#include "platform/objects/can.h"
#include "platform/objects/strdict.h"
#include "platform/system/fileops.h"
#include "platform/system/istream.h"
#include "platform/system/savefolder.h"

namespace {

// Hosts look for this name while an album is being saved.
constexpr char kTempName[] = "CPVER10.TMP";

bool sameNameIgnoringCase(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        char x = *a;
        char y = *b;
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return *a == *b;
}

// The temporary file's path beside `target`. False when the target or the
// temporary path does not fit, or when the target is itself named like
// the temporary file (opening the one would empty the other).
bool temporaryPathFor(const char* target, char (&out)[kPathCapacity]) {
    out[0] = '\0';
    if (target == nullptr || target[0] == '\0') return false;
    if (std::strlen(target) >= static_cast<std::size_t>(kPathCapacity)) return false;
    directoryOfPath(target, out, kPathCapacity);
    const std::size_t dir = std::strlen(out);
    if (sameNameIgnoringCase(target + dir, kTempName)) return false;
    if (dir + sizeof kTempName > static_cast<std::size_t>(kPathCapacity)) return false;
    std::memcpy(out + dir, kTempName, sizeof kTempName);
    return true;
}

// What a save may replace: the file it found under the target's name, as
// it was then, and that file's permissions. Nothing known: the name must
// still be free when the new file takes it.
struct Replaced {
    FileIdentity file;
    bool hasPermissions = false;
    struct stat permissions {};
};

// Why a save did not happen, beyond its result code.
struct Outcome {
    int result = kAlbumOk;
    FileCause cause = FileCause::None;
    int error = 0;
    // The temporary name no longer names this save's file: not to delete.
    bool temporaryNotOurs = false;
};

Outcome failedWith(int result, FileCause cause, int error) {
    return Outcome{result, cause, error, false};
}

Outcome failedWithError(int result, int error) {
    return Outcome{result, causeOfError(error), error, false};
}

// The file a name stands for: through a link, the linked file, since an
// album opened through a link holds that.
bool identityUnder(const char* name, FileIdentity& id) {
    struct stat st;
    if (::lstat(name, &st) != 0) return false;
    if (S_ISLNK(st.st_mode) && ::stat(name, &st) != 0) return false;
    id = identityOf(st);
    return true;
}

bool stillTheFile(const char* name, const FileIdentity& expected) {
    FileIdentity id;
    if (!identityUnder(name, id)) return false;
    if (unchangedFile(id, expected)) return true;
    // A link found under a new name is itself what is replaced.
    struct stat st;
    return ::lstat(name, &st) == 0 && unchangedFile(identityOf(st), expected);
}

void notePermissions(const char* target, Replaced& replaced) {
    struct stat st;
    if (::stat(target, &st) == 0 && S_ISREG(st.st_mode)) {
        replaced.permissions = st;
        replaced.hasPermissions = true;
    }
}

// What the album holds: its own file when its stream is open on it, else
// nothing, so that a file made meanwhile under its name is never replaced.
Replaced ownFile(const char* target, const IStream* stream) {
    Replaced replaced;
    if (stream != nullptr && stream->isOpen()) {
        replaced.file = stream->identity();
        notePermissions(target, replaced);
    }
    return replaced;
}

// Checks that `target` can be written, and notes what is there. A missing
// file needs a folder that takes new files; an existing one must open for
// writing. Nothing is created or changed.
bool probeTarget(const char* target, Replaced& replaced, Outcome& why) {
    struct stat named;
    if (::lstat(target, &named) != 0) {
        if (errno != ENOENT) {
            why = failedWithError(kAlbumNotWritable, errno);
            return false;
        }
        const std::string folder = systemFolderOf(target);
        if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
            why = failedWithError(kAlbumNotWritable, errno);
            return false;
        }
        return true;
    }
    IStream* stream = new (std::nothrow) IStream;
    if (stream == nullptr) {
        why = failedWithError(kAlbumNotWritable, ENOMEM);
        return false;
    }
    stream->open(target, kOpenReadWrite);
    const bool ok = stream->fail() == 0;
    const int error = stream->error();
    stream->close();
    delete stream;
    if (!ok) {
        why = failedWithError(kAlbumNotWritable, error);
        return false;
    }
    replaced.file = identityOf(named);
    notePermissions(target, replaced);
    return true;
}

// Gives the written file the permissions of the file it replaces (its
// owner and group where allowed; group rights only with the group kept),
// or those a new file gets. Until now it was readable by its owner alone.
void takePermissions(int fd, const Replaced& replaced) {
    if (!replaced.hasPermissions) {
        // The mask is read by setting it; the library runs on one thread.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
        return;
    }
    const struct stat& from = replaced.permissions;
    mode_t mode = from.st_mode & 07777;
    if (::fchown(fd, from.st_uid, from.st_gid) != 0) {
        // Keep at least the group when the owner cannot be given away.
        if (::fchown(fd, static_cast<uid_t>(-1), from.st_gid) != 0) mode &= ~02070;
    }
    struct stat now;
    if (::fstat(fd, &now) == 0 && now.st_uid != from.st_uid) mode &= ~04000;
    ::fchmod(fd, mode);
}

// Puts the written file under the target's name. A file that was there
// is replaced only while it is still the very file the save found (by an
// exchange, checked afterwards and undone when another program's file
// had taken its place); a free name is taken only while still free.
Outcome publish(const char* tempPath, const char* target, const Replaced& replaced,
                const versions::Edit& edit, versions::KeepOutcome& kept) {
    if (!replaced.file.known) {
        if (publishNewFile(tempPath, target) == 0) return {};
        int error = errno;
        if (renameUnsupported(error)) {
            // Neither a no-replace rename nor a hard link here: as close as
            // the file system allows.
            struct stat named;
            if (::lstat(target, &named) == 0) {
                error = EEXIST;
            } else if (replaceFile(tempPath, target) == 0) {
                return {};
            } else {
                error = errno;
            }
        }
        return failedWith(kAlbumWriteFailed,
                          error == EEXIST ? FileCause::Appeared : causeOfError(error), error);
    }
    if (exchangeFiles(tempPath, target) != 0) {
        const int error = errno;
        if (error == ENOENT) return failedWith(kAlbumWriteFailed, FileCause::Changed, error);
        if (!renameUnsupported(error)) return failedWithError(kAlbumWriteFailed, error);
        // No exchange here: as close as the file system allows.
        if (!stillTheFile(target, replaced.file))
            return failedWith(kAlbumWriteFailed, FileCause::Changed, 0);
        if (replaceFile(tempPath, target) != 0) return failedWithError(kAlbumWriteFailed, errno);
        return {};
    }
    if (stillTheFile(tempPath, replaced.file)) {
        // The old file (or a link to it), still locked by the album where
        // it held it: kept as a version, or removed.
        kept = versions::keepReplaced(tempPath, target, edit);
        return {};
    }
    // Another program's file: it goes back under its name, and the new
    // file, back under the temporary name, is removed by the caller.
    if (exchangeFiles(tempPath, target, false) != 0) {
        Outcome stuck = failedWith(kAlbumWriteFailed, FileCause::Changed, errno);
        stuck.temporaryNotOurs = true;
        return stuck;
    }
    return failedWith(kAlbumWriteFailed, FileCause::Changed, 0);
}

// A descriptor of the file a save wrote, taken before the rename, so that
// the file cannot vanish and have its identity handed to another while the
// album opens it again.
struct WrittenFile {
    int fd = -1;
    WrittenFile() = default;
    WrittenFile(const WrittenFile&) = delete;
    WrittenFile& operator=(const WrittenFile&) = delete;
    ~WrittenFile() {
        if (fd >= 0) ::close(fd);
    }
};

// The bytes of `source` (a version being restored) into `temp`, in
// pieces: a whole album is never held in memory for this.
bool copyFileInto(const char* source, IStream& temp) {
    const int fd = ::open(source, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
    if (fd < 0) return false;
    static constexpr std::size_t kPiece = 1 << 16;
    std::unique_ptr<char[]> piece(new (std::nothrow) char[kPiece]);
    bool ok = piece != nullptr;
    while (ok) {
        const ssize_t n = ::read(fd, piece.get(), kPiece);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = temp.write(piece.get(), static_cast<std::size_t>(n)).fail() == 0;
    }
    ::close(fd);
    return ok;
}

// What the version a save keeps is told: the edit, and the file written.
versions::Edit editOf(const TAlbum& album, int writtenFd, bool copy) {
    versions::Edit edit;
    edit.description = album.getEditDescription();
    if (edit.description.empty()) edit.description = versions::nextSavesDescription();
    if (copy) {
        edit.categories = album.getCopyCounts().first;
        edit.pictures = album.getCopyCounts().second;
    } else if (TGroup* group = album.getGroup()) {
        edit.categories = group->getCan() != nullptr ? group->getCan()->count() : 0;
        edit.pictures = group->getNumberItems(nullptr);
    }
    struct stat st;
    if (::fstat(writtenFd, &st) == 0) {
        edit.written.known = true;
        edit.written.device = st.st_dev;
        edit.written.inode = st.st_ino;
        edit.written.size = st.st_size;
        edit.written.modifiedSeconds = st.st_mtim.tv_sec;
        edit.written.modifiedNanoseconds = st.st_mtim.tv_nsec;
    }
    return edit;
}

// Writes the album into a new temporary file and puts it under `target`
// (see publish). The folder is this save's from the temporary file's
// creation to its rename, and the temporary file stays locked: no other
// save can empty it, write into it or take it for a crash's leftover. On
// any failure the temporary file is gone and the target is as it was.
// `position` receives the dictionary's place, `opened` whether the
// temporary file was made at all, `written` the file.
Outcome writeAndReplace(TAlbum& album, const char* target, const char* tempPath,
                        const Replaced& replaced, bool checkDictionary, std::uint32_t& position,
                        bool& opened, WrittenFile& written, versions::KeepOutcome& kept,
                        const char* copyFrom = nullptr) {
    opened = false;
    TGroup* group = album.getGroup();
    TBagMngr* bags = album.getPBagMngr();
    TStrDict* dict = album.getPStrDict();
    if (group == nullptr || bags == nullptr || dict == nullptr)
        return failedWith(kAlbumWriteFailed, FileCause::None, 0);

    std::unique_ptr<IStream> temp(new (std::nothrow) IStream);
    if (temp == nullptr) return failedWithError(kAlbumWriteFailed, ENOMEM);
    SaveFolder folder;
    const FileCause cause = folder.begin(tempPath, target, *temp);
    if (cause != FileCause::None) return failedWith(kAlbumWriteFailed, cause, folder.error());
    opened = true;

    bool ok = true;
    if (copyFrom != nullptr) {
        ok = copyFileInto(copyFrom, *temp);
    } else {
        ok = album.writeHeader(*temp) == 0;
        ok = ok && bags->write(*temp) != 0;
        ok = ok && group->write(*temp) == 0;
        ok = ok && dict->write(*temp, position) != 0;
        ok = ok && album.writeFingerprints(*temp) != 0;
        if (checkDictionary) ok = ok && dict->hasFailed() == 0;
    }
    ok = ok && temp->sync() == 0 && temp->fail() == 0;
    Outcome outcome;
    if (!ok) {
        const int error = temp->error();
        outcome = error != 0 ? failedWithError(kAlbumWriteFailed, error)
                             : failedWith(kAlbumWriteFailed, FileCause::None, 0);
    }
    if (ok) {
        written.fd = ::open(tempPath, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
        struct stat st;
        ok = written.fd >= 0 && ::fstat(written.fd, &st) == 0 &&
             sameFile(identityOf(st), temp->identity());
        if (!ok) outcome = failedWith(kAlbumWriteFailed, FileCause::Changed, 0);
    }
    if (ok) {
        takePermissions(written.fd, replaced);
        outcome = publish(tempPath, target, replaced,
                          editOf(album, written.fd, copyFrom != nullptr), kept);
        ok = outcome.result == kAlbumOk;
    }
    // Still locked by us, and the folder is ours: the name is our file.
    if (!ok && !outcome.temporaryNotOurs) deleteFile(tempPath);
    // After the replace the data is already durable: a failing close can
    // no longer change what the target holds.
    temp->close();
    return outcome;
}

// A stream open read-only on the file the save wrote, or null when it did
// not open, or when another program's save has replaced it meanwhile: the
// stream would then hold that program's file, which this album must not
// take for its own. The name has named the written file ever since the
// rename when it still names it now (the written file is held open, so no
// other file can take its identity, and no save ever renames it again), so
// the stream locked that file.
IStream* openSaved(const char* target, const WrittenFile& written) {
    IStream* stream = new (std::nothrow) IStream;
    if (stream == nullptr) return nullptr;
    stream->open(target, kOpenReadOnly);
    struct stat ours, named;
    if (stream->fail() || ::fstat(written.fd, &ours) != 0 || ::stat(target, &named) != 0 ||
        ours.st_dev != named.st_dev || ours.st_ino != named.st_ino) {
        delete stream;
        return nullptr;
    }
    return stream;
}

}  // namespace

void TAlbum::noteKept(const versions::KeepOutcome& kept) {
    versionCause = kept.cause;
    versionError = kept.error;
    keptVersion = kept.number;
    editDescription.clear();
}

int TAlbum::saveCopyOf(const char* source, long categories, long pictures) {
    if (source == nullptr || pStream == nullptr || !pStream->isOpen()) return kAlbumWriteFailed;
    copySource = source;
    copyCounts = {categories, pictures};
    const std::string own = path;
    const int result = save(0, own.c_str(), 0);
    copySource = nullptr;
    // What the album holds in memory is no longer what its file says.
    writable = 0;
    return result;
}

int TAlbum::save(unsigned /*unused*/, const char* target, int /*deleteOnFailure*/) {
    saveCause = FileCause::None;
    saveError = 0;
    if (target == nullptr) return writable != 0 ? kAlbumOk : kAlbumNotWritable;

    char tempPath[kPathCapacity];
    Replaced replaced;
    const bool overOwn = lstrcmp(target, path) == 0;
    if (overOwn) {
        if (writable == 0) return kAlbumNotWritable;
        if (!temporaryPathFor(target, tempPath)) return kAlbumWriteFailed;
        replaced = ownFile(target, pStream);
    } else {
        if (!temporaryPathFor(target, tempPath)) return kAlbumNotWritable;
        Outcome why;
        if (!probeTarget(target, replaced, why)) {
            saveCause = why.cause;
            saveError = why.error;
            return kAlbumNotWritable;
        }
    }

    Outcome outcome = failedWith(kAlbumWriteFailed, FileCause::None, 0);
    {
        WaitCursor cursor;
        std::uint32_t position = 0;
        bool opened = false;
        WrittenFile written;
        versions::KeepOutcome kept;
        if (pStream != nullptr)
            outcome = writeAndReplace(*this, target, tempPath, replaced, false, position, opened,
                                      written, kept, copySource);
        noteKept(kept);
        if (outcome.result == kAlbumOk) {
            // Until the new file opens the dictionary keeps reading the old
            // one, which stays open: the album can still be read and saved
            // under another name. Not over the new file, though: another
            // program may have taken it in the moment between, and saving
            // over it would throw that program's work away.
            writable = 0;
            if (IStream* saved = openSaved(target, written)) {
                pStrDict->attach(saved, position);
                // The old file has lost its name: letting it go takes no
                // waiting for.
                if (overOwn)
                    pStream->closeInBackground();
                else
                    pStream->close();
                delete pStream;
                pStream = saved;
                writable = 1;
            }
            lstrcpy(path, target);
        }
    }

    // Nothing was made under the target's name but by a successful save,
    // so a failure leaves nothing to delete there.
    if (outcome.result == kAlbumOk) {
        modifiedFlag = 0;
    } else {
        saveCause = outcome.cause;
        saveError = outcome.error;
    }
    return outcome.result;
}

int TAlbum::saveMerge(const char* target, unsigned /*unused*/, int keepClosed) {
    saveCause = FileCause::None;
    saveError = 0;
    writable = 0;
    if (target == nullptr) return kAlbumOk;
    writable = 1;

    char tempPath[kPathCapacity];
    if (!temporaryPathFor(target, tempPath)) return kAlbumWriteFailed;
    // Over its own file only while that is still the file it read (or the
    // name still free when it read none); over another name only the file
    // found there now.
    Replaced replaced;
    if (lstrcmp(target, path) == 0) {
        replaced = ownFile(target, pStream);
    } else {
        struct stat named;
        if (::lstat(target, &named) == 0) {
            replaced.file = identityOf(named);
            notePermissions(target, replaced);
        }
    }
    std::uint32_t position = 0;
    bool opened = false;
    WrittenFile written;
    versions::KeepOutcome kept;
    // On failure the album's stream stays open on its old file, from which
    // the dictionary may still have to read.
    const Outcome outcome =
        writeAndReplace(*this, target, tempPath, replaced, true, position, opened, written, kept);
    noteKept(kept);
    if (outcome.result != kAlbumOk) {
        saveCause = outcome.cause;
        saveError = outcome.error;
        return kAlbumWriteFailed;
    }

    writable = 1;
    if (keepClosed != 0) {
        if (pStream != nullptr) pStream->close();
        return kAlbumOk;
    }
    if (IStream* saved = openSaved(target, written)) {
        pStrDict->attach(saved, position);
        if (pStream != nullptr) pStream->close();
        delete pStream;
        pStream = saved;
    } else {
        // Saved, but the file is no longer ours: another program may have
        // taken it in the moment between. Not writable tells the batch to
        // stop rather than save over it later.
        writable = 0;
    }
    return kAlbumOk;
}
