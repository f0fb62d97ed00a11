// Saving an album: the whole album goes into a temporary file beside the
// target, which is made durable and then renamed over the target in one
// step, so the target always holds either the old or the new album.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

#include "album/album.h"
#include "group/group.h"
#include "platform/objects/bagmngr.h"
#include "platform/system/fileops.h"
#include "platform/system/istream.h"
#include "platform/objects/strdict.h"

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

// What the probe of a new target found or made.
struct Probe {
    bool created = false;  // the probe made the file: it is this save's to delete
    dev_t device = 0;
    ino_t inode = 0;
};

// Checks that `target` can be written. A missing file is created empty
// (exclusively, so a file that appears meanwhile is never emptied); an
// existing one is opened for writing without being truncated.
bool probeTarget(const char* target, Probe& probe) {
    int fd;
    do {
        fd = ::open(target, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
        struct stat st;
        if (::fstat(fd, &st) == 0) {
            probe.device = st.st_dev;
            probe.inode = st.st_ino;
            probe.created = true;
        }
        ::close(fd);
        if (!probe.created) deleteFile(target);
        return probe.created;
    }
    if (errno != EEXIST) return false;
    IStream* stream = new (std::nothrow) IStream;
    if (stream == nullptr) return false;
    stream->open(target, kOpenReadWrite);
    const bool ok = stream->fail() == 0;
    stream->close();
    delete stream;
    return ok;
}

// Deletes the probe's file, but only while it is still the empty file the
// probe made.
void removeProbedFile(const char* target, const Probe& probe) {
    if (!probe.created) return;
    struct stat st;
    if (::lstat(target, &st) != 0) return;
    if (st.st_dev != probe.device || st.st_ino != probe.inode || st.st_size != 0) return;
    deleteFile(target);
}

// The replaced file's permissions go to the new one, so that saving never
// opens up a private album. Best effort: the name is ours while we hold it.
void keepPermissions(const char* target, const char* tempPath) {
    struct stat st;
    if (::stat(target, &st) == 0 && S_ISREG(st.st_mode)) ::chmod(tempPath, st.st_mode & 07777);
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

// Writes the album into the temporary file and renames it over `target`.
// The temporary file stays open, and so locked, until it has taken the
// target's name: another save in the same directory can neither empty it
// nor write into it meanwhile. On any failure the temporary file is gone
// (unless it was another save's, which is left alone) and the target is
// as it was. Returns 0 or 4; `position` receives the dictionary's place,
// `opened` whether the temporary file was ours at all, `written` the file.
int writeAndReplace(TAlbum& album, const char* target, const char* tempPath, bool checkDictionary,
                    std::uint32_t& position, bool& opened, WrittenFile& written) {
    opened = false;
    TGroup* group = album.getGroup();
    TBagMngr* bags = album.getPBagMngr();
    TStrDict* dict = album.getPStrDict();
    if (group == nullptr || bags == nullptr || dict == nullptr) return kAlbumWriteFailed;

    IStream* temp = new (std::nothrow) IStream;
    if (temp == nullptr) return kAlbumWriteFailed;
    temp->open(tempPath, kOpenCreate);
    if (temp->fail()) {
        // Held by another save, or not creatable: nothing of ours to undo.
        delete temp;
        return kAlbumWriteFailed;
    }
    opened = true;
    keepPermissions(target, tempPath);

    bool ok = album.writeHeader(*temp) == 0;
    ok = ok && bags->write(*temp) != 0;
    ok = ok && group->write(*temp) == 0;
    ok = ok && dict->write(*temp, position) != 0;
    if (checkDictionary) ok = ok && dict->hasFailed() == 0;
    ok = ok && temp->sync() == 0 && temp->fail() == 0;
    if (ok) written.fd = ::open(tempPath, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
    ok = ok && written.fd >= 0;
    ok = ok && replaceFile(tempPath, target) == 0;
    // Still locked by us, so the name is still our file.
    if (!ok) deleteFile(tempPath);
    // After the replace the data is already durable: a failing close can
    // no longer change what the target holds.
    temp->close();
    delete temp;
    return ok ? kAlbumOk : kAlbumWriteFailed;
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

int TAlbum::save(unsigned /*unused*/, const char* target, int deleteOnFailure) {
    if (target == nullptr) return writable != 0 ? kAlbumOk : kAlbumNotWritable;

    char tempPath[kPathCapacity];
    Probe probe;
    if (lstrcmp(target, path) == 0) {
        if (writable == 0) return kAlbumNotWritable;
        if (!temporaryPathFor(target, tempPath)) return kAlbumWriteFailed;
    } else {
        if (!temporaryPathFor(target, tempPath)) return kAlbumNotWritable;
        if (!probeTarget(target, probe)) return kAlbumNotWritable;
    }

    int result = kAlbumWriteFailed;
    {
        WaitCursor cursor;
        std::uint32_t position = 0;
        bool opened = false;
        WrittenFile written;
        if (pStream != nullptr)
            result = writeAndReplace(*this, target, tempPath, false, position, opened, written);
        // A save that could not have the temporary file leaves no trace.
        if (!opened) removeProbedFile(target, probe);
        if (result == kAlbumOk) {
            // Until the new file opens the dictionary keeps reading the old
            // one, which stays open: the album can still be read and saved
            // under another name. Not over the new file, though: another
            // program may have taken it in the moment between, and saving
            // over it would throw that program's work away.
            writable = 0;
            if (IStream* saved = openSaved(target, written)) {
                pStrDict->attach(saved, position);
                pStream->close();
                delete pStream;
                pStream = saved;
                writable = 1;
            }
            lstrcpy(path, target);
        }
    }

    if (result == kAlbumOk) {
        modifiedFlag = 0;
    } else if (deleteOnFailure != 0) {
        removeProbedFile(target, probe);
    }
    return result;
}

int TAlbum::saveMerge(const char* target, unsigned /*unused*/, int keepClosed) {
    writable = 0;
    if (target == nullptr) return kAlbumOk;
    writable = 1;

    char tempPath[kPathCapacity];
    if (!temporaryPathFor(target, tempPath)) return kAlbumWriteFailed;
    std::uint32_t position = 0;
    bool opened = false;
    WrittenFile written;
    // On failure the album's stream stays open on its old file, from which
    // the dictionary may still have to read.
    if (writeAndReplace(*this, target, tempPath, true, position, opened, written) != kAlbumOk)
        return kAlbumWriteFailed;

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
