// An album's earlier versions: where they live, what their notes say, and
// keeping the file a save replaced as a new one (see album/versions.h).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "album/version_keeping.h"
#include "album/versions.h"
#include "frame/frame.h"
#include "platform/system/faults.h"
#include "platform/system/fileops.h"
#include "platform/system/winapi.h"
#include "platform/system/workers.h"

namespace versions {

namespace {

// First line of a note; parseNote compares the whole line and gives up on any other text.
constexpr char kNoteMagic[] = "album version 1";
constexpr std::size_t kNoteLimit = 8192;  // a note is a few lines
// startsAsAnAlbum reads and compares exactly this many bytes, so a shorter file never counts as an
// album.
constexpr std::size_t kSignatureCompared = 21;

// Shared by describeNextSaves and nextSavesDescription; it keeps its text until the next
// describeNextSaves call.
std::string nextDescription;

std::string baseName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// For "/home/a/trip.alb" this gives ".trip.alb.versions". openFolder and folderOf both build on
// it, so that saving and listing look in the same place.
std::string folderName(const std::string& albumPath) {
    std::string name(1, '.');
    name.append(baseName(albumPath)).append(".versions");
    return name;
}

// Falls back when the value is empty, has anything after the digits ("12x"), overflows, lies below
// `lowest` or is above 100000.
int settingNumber(const char* key, int fallback, int lowest) {
    char file[81] = {}, section[41] = {}, value[32] = {};
    copyText(file, kTextSettingsFile, 80);
    copyText(section, kTextSettingsSection, 40);
    GetPrivateProfileString(section, key, "", value, sizeof value, file);
    char* end = nullptr;
    // strtol reports an overflow through errno and does not clear it on success, so an old error
    // would otherwise reject a good value.
    errno = 0;
    const long n = std::strtol(value, &end, 10);
    if (value[0] == '\0' || *end != '\0' || errno != 0 || n < lowest || n > 100000) return fallback;
    return static_cast<int>(n);
}

// A version's name: its number and a suffix, digits only before it.
bool numberOf(const char* name, const char* suffix, long& number) {
    // "12.alb" has length 6 and tail 4, which leaves two digits and gives 12. At most nine digits
    // are taken, so the sum below fits even a 32-bit long.
    const std::size_t length = std::strlen(name), tail = std::strlen(suffix);
    if (length <= tail || length - tail > 9 || std::strcmp(name + length - tail, suffix) != 0)
        return false;
    long n = 0;
    for (std::size_t i = 0; i < length - tail; ++i) {
        if (name[i] < '0' || name[i] > '9') return false;
        n = n * 10 + (name[i] - '0');
    }
    // Zero is refused because keepReplaced reads an outcome number of 0 as nothing kept. `number`
    // is written only on success.
    if (n <= 0) return false;
    number = n;
    return true;
}

// The sets are ordered, so the last element is the highest number and thus the newest version;
// prune and keepReplaced rely on that.
struct Entries {
    std::set<long> albums, notes;
    std::vector<std::string> leftovers;  // notes a save died writing
};

Entries readEntries(int folder) {
    Entries out;
    // closedir closes the descriptor handed to fdopendir, so a duplicate goes in and the caller's
    // stays open. Both share one read position: a second call on the same folder descriptor would
    // go on from where the first ended.
    const int copy = ::dup(folder);
    if (copy < 0) return out;
    DIR* dir = ::fdopendir(copy);
    if (dir == nullptr) {
        ::close(copy);
        return out;
    }
    while (const dirent* entry = ::readdir(dir)) {
        long n = 0;
        if (numberOf(entry->d_name, ".alb", n))
            out.albums.insert(n);
        else if (numberOf(entry->d_name, ".note", n))
            out.notes.insert(n);
        else if (numberOf(entry->d_name, ".note.new", n))
            out.leftovers.push_back(entry->d_name);
    }
    ::closedir(dir);
    return out;
}

std::string name(long number, const char* suffix) {
    return std::to_string(number) + suffix;
}

// The note, one field a line: the edit's description last, as it may hold
// anything but a line break.
std::string noteText(long number, const Edit& edit, off_t size, std::int64_t now) {
    std::string description = edit.description;
    // parseNote splits at line breaks, so one inside the description would cut it short and turn
    // the rest into a line of its own.
    std::replace(description.begin(), description.end(), '\n', ' ');
    std::replace(description.begin(), description.end(), '\r', ' ');
    // With at most 511 characters of fixed fields before it, the note stays well under kNoteLimit,
    // beyond which readSmallFile refuses it.
    if (description.size() > 1000) description.resize(1000);
    char lines[512];
    // This describes the file the save has just written, not the one being kept. list uses it
    // later to find the counts of that file once it has become a version itself.
    const Written& w = edit.written;
    std::snprintf(lines, sizeof lines,
                  "%s\nnumber %ld\ntime %" PRId64
                  "\nsize %lld\ncounts %ld %ld\n"
                  "written %d %llu %llu %lld %" PRId64 " %ld\n",
                  kNoteMagic, number, now, static_cast<long long>(size), edit.categories,
                  edit.pictures, w.known ? 1 : 0, static_cast<unsigned long long>(w.device),
                  static_cast<unsigned long long>(w.inode), static_cast<long long>(w.size),
                  w.modifiedSeconds, w.modifiedNanoseconds);
    return std::string(lines) + "edit " + description + "\n";
}

// The other fields count only when `ok` is set; a rejected note may be partly filled.
struct Note {
    bool ok = false;
    long number = 0;
    std::int64_t time = 0;
    long long size = -1;
    long categories = -1, pictures = -1;
    Written written;
    std::string description;
};

// Each kind of line sets its own bit in `fields`, and 1+2+4+8+16+32 = 63 means all six were seen.
// After the first line their order is free, and unknown lines are passed over.
Note parseNote(const std::string& text, long number) {
    Note note;
    std::size_t at = 0;
    int fields = 0;
    bool first = true;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) return note;  // cut: no whole last line
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (first) {
            if (line != kNoteMagic) return note;
            first = false;
            continue;
        }
        // Scanned into locals first, so a "written" line with fewer than six values leaves
        // note.written untouched.
        int known = 0;
        unsigned long long device = 0, inode = 0;
        long long wsize = 0;
        long long seconds = 0;
        long nanos = 0;
        if (std::sscanf(line.c_str(), "number %ld", &note.number) == 1) {
            fields |= 1;
        } else if (std::sscanf(line.c_str(), "time %lld", &seconds) == 1) {
            note.time = seconds;
            fields |= 2;
        } else if (std::sscanf(line.c_str(), "size %lld", &note.size) == 1) {
            fields |= 4;
        } else if (std::sscanf(line.c_str(), "counts %ld %ld", &note.categories, &note.pictures) ==
                   2) {
            fields |= 8;
        } else if (std::sscanf(line.c_str(), "written %d %llu %llu %lld %lld %ld", &known, &device,
                               &inode, &wsize, &seconds, &nanos) == 6) {
            note.written.known = known != 0;
            note.written.device = static_cast<dev_t>(device);
            note.written.inode = static_cast<ino_t>(inode);
            note.written.size = static_cast<off_t>(wsize);
            note.written.modifiedSeconds = seconds;
            note.written.modifiedNanoseconds = nanos;
            fields |= 16;
        } else if (line.rfind("edit ", 0) == 0) {
            // An empty description is stored as "edit " with nothing after it; taking the text
            // from position 5 then gives an empty string, and the field still counts as present.
            note.description = line.substr(5);
            fields |= 32;
        }
    }
    // The number inside must match the one in the file name, so a note copied or renamed to
    // another version is not believed.
    note.ok = fields == 63 && note.number == number && note.size >= 0;
    return note;
}

bool readSmallFile(int folder, const std::string& file, std::string& out, std::size_t limit) {
    // O_NOFOLLOW refuses a symbolic link, and O_NONBLOCK keeps the open from waiting on a named
    // pipe; the S_ISREG check then turns away whatever else is no regular file.
    const int fd = ::openat(folder, file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              static_cast<std::size_t>(st.st_size) <= limit;
    if (ok) {
        out.resize(static_cast<std::size_t>(st.st_size));
        std::size_t got = 0;
        while (ok && got < out.size()) {
            const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
            // End of file before the expected size means the file shrank meanwhile, which is a
            // failure; an interrupted read is simply tried again.
            if (n <= 0) ok = n == 0 ? false : errno == EINTR;
            if (n > 0) got += static_cast<std::size_t>(n);
        }
    }
    ::close(fd);
    return ok;
}

// `size` is set for a regular file of at least kSignatureCompared bytes even if its signature
// differs, and is 0 otherwise. The result is true only when the signature matches too.
bool startsAsAnAlbum(int folder, const std::string& file, off_t& size) {
    const int fd = ::openat(folder, file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st;
    char start[kSignatureCompared] = {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              ::pread(fd, start, sizeof start, 0) == static_cast<ssize_t>(sizeof start);
    size = ok ? st.st_size : 0;
    ::close(fd);
    char signature[kSignatureCompared + 2] = {};
    copyText(signature, kTextSignature, static_cast<int>(sizeof signature) - 1);
    return ok && std::memcmp(start, signature, kSignatureCompared) == 0;
}

// Sorts an errno into the causes causeText has words for. A used-up quota counts as a full disk,
// and EXDEV is what a rename across file systems reports.
Cause causeOf(int error) {
    switch (error) {
        case ENOSPC:
        case EDQUOT:
            return Cause::DiskFull;
        case EROFS:
        case EACCES:
        case EPERM:
            return Cause::ReadOnly;
        case EXDEV:
            return Cause::OtherFileSystem;
        default:
            return Cause::Other;
    }
}

// Leaves the outcome's number untouched, so keepReplaced sees that no version was made and removes
// the replaced file.
KeepOutcome failed(Cause cause, int error) {
    KeepOutcome out;
    out.cause = cause;
    out.error = error;
    return out;
}

// Opens the versions folder of `target`, making it where there is none;
// -1 with the reason when it is no folder of ours on the album's file
// system.
int openFolder(const char* target, KeepOutcome& why) {
    // The album's folder is opened once and everything after goes by that descriptor, so all steps
    // concern the same parent even if its path changes meanwhile.
    const std::string albumFolder = systemFolderOf(target);
    const int parent = ::open(albumFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) {
        why = failed(causeOf(errno), errno);
        return -1;
    }
    const std::string name = folderName(target);
    struct stat st;
    if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        // EEXIST is accepted because another process may have made the folder between the look and
        // the mkdirat; the checks below judge it like any other.
        if (errno != ENOENT || (::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST)) {
            why = failed(causeOf(errno), errno);
            ::close(parent);
            return -1;
        }
    }
    // Looked at again because `st` holds nothing yet when the folder has only just been made.
    if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        why = failed(causeOf(errno), errno);
        ::close(parent);
        return -1;
    }
    // The look did not follow links, so `st` describes a link itself and not the folder it points
    // to.
    if (S_ISLNK(st.st_mode)) {
        why = failed(Cause::FolderIsLink, 0);
    } else if (!S_ISDIR(st.st_mode)) {
        why = failed(Cause::NotAFolder, 0);
    } else if (st.st_uid != ::geteuid()) {
        why = failed(Cause::OtherUser, 0);
    } else {
        struct stat home;
        // keepReplaced moves the album in by rename, which cannot cross file systems, so a folder
        // with something else mounted on it is refused here.
        if (::fstat(parent, &home) != 0 || home.st_dev != st.st_dev) {
            why = failed(Cause::OtherFileSystem, 0);
        } else {
            const int folder =
                ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            // A failed open still reaches the return below, which then hands back -1 with the
            // reason set. This branch closes `parent` itself; the close at the end serves the
            // refusals above.
            if (folder < 0) why = failed(causeOf(errno), errno);
            ::close(parent);
            // Still the folder looked at, not one put there meanwhile.
            struct stat now;
            if (folder >= 0 && (::fstat(folder, &now) != 0 || now.st_ino != st.st_ino ||
                                now.st_uid != ::geteuid())) {
                ::close(folder);
                why = failed(Cause::OtherUser, 0);
                return -1;
            }
            return folder;
        }
    }
    ::close(parent);
    return -1;
}

// Syncs and closes `fd` on a worker. A version is a convenience beside the
// album: a sync of it on the save's path would cost two journal commits
// right after the album's own (a fifth of a large album's save). A kill
// finds it whole all the same; a power cut before the worker ran may lose
// the newest version, or leave its note unreadable, and such a version is
// listed as damaged and never restored.
void syncLater(int fd) {
    // The function takes over `fd`, so callers must not use or close it afterwards. A negative
    // one, as from a failed dup, is ignored.
    if (fd < 0) return;
    struct Syncing : workers::Job {
        int fd = -1;
        void run() override {
            ::fsync(fd);
            ::close(fd);
        }
        // Once queued, the job belongs to nobody else and frees itself here.
        void finished() override { delete this; }
    };
    auto* syncing = new (std::nothrow) Syncing;
    // Without memory for a job the sync is done at once on the caller's thread: slower, but the
    // descriptor is still synced and closed.
    if (syncing == nullptr) {
        ::fsync(fd);
        ::close(fd);
        return;
    }
    syncing->fd = fd;
    workers::queue(syncing);
}

// Writes the note under a name of its own and gives it its final one once
// it is whole. 0, or the errno.
int writeNote(int folder, long number, const std::string& text) {
    // The create below is exclusive and fails if this name exists, which is why keepReplaced
    // clears leftovers before calling.
    const std::string fresh = name(number, ".note.new");
    const int fd =
        ::openat(folder, fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    int error = 0;
    // A triggered fault takes the path of a real write error: the descriptor is closed, the new
    // file removed and the error returned.
    if (faultTriggered(FaultKind::Version)) {
        error = faultError(FaultKind::Version);
    } else {
        std::size_t done = 0;
        while (error == 0 && done < text.size()) {
            const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
            // An interrupted write is tried again, and a short one goes on from `done`.
            if (n < 0 && errno != EINTR) error = errno;
            if (n > 0) done += static_cast<std::size_t>(n);
        }
    }
    // syncLater closes the descriptor. The rename below goes by name, so it need not wait for the
    // sync.
    if (error == 0) {
        syncLater(fd);
    } else {
        ::close(fd);
    }
    const std::string final = name(number, ".note");
    if (error == 0 && ::renameat(folder, fresh.c_str(), folder, final.c_str()) != 0) error = errno;
    if (error != 0) ::unlinkat(folder, fresh.c_str(), 0);
    return error;
}

// Removes a version's album file by its name now; the blocks, tens of
// milliseconds of freeing for a large album, go when a worker closes the
// last descriptor, as the save lets go of the file it replaced.
void removeLater(int folder, const std::string& file) {
    struct Closing : workers::Job {
        int fd = -1;
        void run() override { ::close(fd); }
        void finished() override { delete this; }
    };
    // Opened before the unlink, as the open descriptor is what keeps the blocks from being freed
    // there and then. If the open fails, the name is still removed.
    const int fd = ::openat(folder, file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    ::unlinkat(folder, file.c_str(), 0);
    if (fd < 0) return;
    auto* closing = new (std::nothrow) Closing;
    if (closing == nullptr) {
        ::close(fd);
        return;
    }
    closing->fd = fd;
    workers::queue(closing);
}

// Removes the oldest versions beyond the count and the size budget; the
// newest, always within the budget, stays. The album file goes first, so
// that a version is never seen without its note.
void prune(int folder, const Entries& entries, off_t budget, int kept) {
    // Walks from the highest number down, so the newest version gets its share of the budget
    // first.
    std::vector<long> numbers(entries.albums.rbegin(), entries.albums.rend());
    off_t total = 0;
    int count = 0;
    for (long n : numbers) {
        struct stat st;
        const std::string album = name(n, ".alb");
        // A file that cannot be looked at counts as 0 bytes.
        const off_t size =
            ::fstatat(folder, album.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? st.st_size : 0;
        // With kept 3, budget 100 and sizes 60, 50, 30 from the newest on, 60 stays, 50 goes (110
        // is over) and 30 stays (90 fits). The count == 0 case holds the newest whatever its size,
        // provided `kept` is at least 1; keepReplaced never calls with 0.
        if (count < kept && (count == 0 || total + size <= budget)) {
            total += size;
            ++count;
            continue;
        }
        removeLater(folder, album);
        ::unlinkat(folder, name(n, ".note").c_str(), 0);
    }
}

}  // namespace

Policy policy() {
    Policy p;
    // Zero is allowed and turns the keeping of versions off.
    p.kept = settingNumber("VERSIONSKEPT", kDefaultKept, 0);
    // At least 1, so that the budget is never smaller than the largest file it is reckoned from.
    p.budgetTimes = settingNumber("VERSIONSBUDGET", kDefaultBudgetTimes, 1);
    return p;
}

// The text is empty for Kept and Off, where there is no failure to report. Cause::Other leaves the
// switch and uses the system's words for the errno, or a general phrase when that is 0.
std::string causeText(Cause cause, int error) {
    switch (cause) {
        case Cause::Kept:
        case Cause::Off:
            return {};
        case Cause::FolderIsLink:
            return "its versions folder is a symbolic link";
        case Cause::NotAFolder:
            return "something that is no folder has its versions folder's name";
        case Cause::OtherUser:
            return "its versions folder belongs to another user";
        case Cause::OtherFileSystem:
            return "its versions folder is on another file system";
        case Cause::DiskFull:
            return "the disk is full";
        case Cause::ReadOnly:
            return "its versions folder is read-only";
        case Cause::Other:
            break;
    }
    return error != 0 ? std::string(std::strerror(error)) : std::string("it could not be kept");
}

std::string folderOf(const std::string& albumPath) {
    return systemFolderOf(albumPath.c_str()) + "/" + folderName(albumPath);
}

// Lists versions in ascending number, oldest first; a folder that cannot be opened gives an empty
// list. The first loop reads each version and its note, the second fills in counts that come from
// other versions' notes.
std::vector<Version> list(const std::string& albumPath) {
    std::vector<Version> out;
    const std::string where = folderOf(albumPath);
    const int folder =
        ::open(where.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (folder < 0) return out;
    const Entries entries = readEntries(folder);
    std::vector<Note> notes;
    for (long n : entries.albums) {
        std::string text;
        Note note;
        if (entries.notes.count(n) != 0 &&
            readSmallFile(folder, name(n, ".note"), text, kNoteLimit))
            note = parseNote(text, n);
        // Pushed even when the note is missing or unreadable; byWritten passes over those by their
        // `ok`.
        notes.push_back(note);
        Version v;
        v.number = n;
        v.file = where + "/" + name(n, ".alb");
        const bool looksWhole = startsAsAnAlbum(folder, name(n, ".alb"), v.size);
        // Damaged means no believable note, no album signature, or a size other than the note
        // recorded. Time and description are still filled in from a good note.
        v.damaged = !note.ok || !looksWhole || note.size != static_cast<long long>(v.size);
        if (note.ok) {
            v.timeSeconds = note.time;
            v.description = note.description;
            v.written = note.written;
        }
        out.push_back(v);
    }
    // A version's own counts are in the note of the save that wrote it:
    // the file keeps its inode when it becomes a version.
    std::map<std::pair<unsigned long long, unsigned long long>, const Note*> byWritten;
    // The map points into `notes`, so nothing may be added to that vector from here on. If two
    // notes name the same inode, the later and higher-numbered one wins.
    for (const Note& note : notes)
        if (note.ok && note.written.known)
            byWritten[{static_cast<unsigned long long>(note.written.device),
                       static_cast<unsigned long long>(note.written.inode)}] = &note;
    for (Version& v : out) {
        struct stat st;
        // Damaged versions keep their default counts, as does a version for which no note matches.
        if (v.damaged || ::stat(v.file.c_str(), &st) != 0) continue;
        const auto found = byWritten.find({static_cast<unsigned long long>(st.st_dev),
                                           static_cast<unsigned long long>(st.st_ino)});
        // If note 3 says its save wrote inode 50, and that file later became version 4, version 4
        // gets the counts from note 3. The size must agree too, since a file system may give a
        // freed inode number to another file.
        if (found != byWritten.end() && found->second->written.size == st.st_size) {
            v.categories = found->second->categories;
            v.pictures = found->second->pictures;
        }
    }
    ::close(folder);
    return out;
}

void describeNextSaves(const std::string& description) {
    nextDescription = description;
}

// The reference is to the shared string and so shows whatever describeNextSaves sets later; copy
// it to hold on to the present text.
const std::string& nextSavesDescription() {
    return nextDescription;
}

// Once the file at replacedPath has been found, it is either moved into the versions folder or
// unlinked at the end, so callers must not count on it afterwards. Failing to keep a version is
// told only through the outcome.
KeepOutcome keepReplaced(const char* replacedPath, const char* target, const Edit& edit) {
    struct stat replaced;
    if (::lstat(replacedPath, &replaced) != 0) return {};
    const Policy limits = policy();
    KeepOutcome outcome;
    if (limits.kept == 0) {
        outcome = failed(Cause::Off, 0);
    } else if (!S_ISREG(replaced.st_mode)) {
        outcome = {};  // a link to the album was replaced, not an album
    } else {
        const int folder = openFolder(target, outcome);
        if (folder >= 0) {
            Entries entries = readEntries(folder);
            for (const std::string& left : entries.leftovers) ::unlinkat(folder, left.c_str(), 0);
            // A note without its album remains when a save or a prune stopped between its two
            // steps.
            for (long n : entries.notes)
                if (entries.albums.count(n) == 0) ::unlinkat(folder, name(n, ".note").c_str(), 0);
            long number = 1;
            // The new number lies above all albums and notes seen, including the notes just
            // removed: albums 3 and 5 with notes 3, 5 and 6 give 7. An empty folder starts at 1.
            if (!entries.albums.empty()) number = std::max(number, *entries.albums.rbegin() + 1);
            if (!entries.notes.empty()) number = std::max(number, *entries.notes.rbegin() + 1);
            const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
            // The note is in place before the album moves in, so a stop between the two leaves a
            // lone note, which the next save clears away, and not an album without one.
            int error = writeNote(folder, number, noteText(number, edit, replaced.st_size, now));
            if (error == 0) {
                const std::string album = name(number, ".alb");
                // A rename copies no data and keeps the inode, by which list later matches the
                // file to the note of the save that wrote it.
                if (::renameat(AT_FDCWD, replacedPath, folder, album.c_str()) != 0) {
                    error = errno;
                    ::unlinkat(folder, name(number, ".note").c_str(), 0);
                } else {
                    // Makes the new names in the folder last as well. It works on a duplicate
                    // because `folder` is closed below while the worker may still be busy.
                    syncLater(::dup(folder));
                    // prune judges only what is in `entries`, so the new version must be added to
                    // take its place as the newest.
                    entries.albums.insert(number);
                    // The larger of the old and new file sets the budget: 40 MB replaced by 60 MB
                    // with budgetTimes 3 allows 180 MB.
                    const off_t largest = std::max(replaced.st_size, edit.written.size);
                    prune(folder, entries, largest * limits.budgetTimes, limits.kept);
                    outcome.number = number;
                }
            }
            if (error != 0) outcome = failed(causeOf(error), error);
            ::close(folder);
        }
    }
    // Covers every way of keeping nothing: versions turned off, a replaced link, a refused folder,
    // or a failed note or rename. Without it the replaced file would stay behind under its
    // temporary path.
    if (outcome.number == 0) ::unlink(replacedPath);
    return outcome;
}

}  // namespace versions
