/*
 * Wraps the POSIX calls that put a saved file under its name, with the checks made around them.
 * The three renaming functions follow one path: refuse null or empty names, let fault injection
 * fail the call, make the system call, then sync the directory of the target name. That sync comes
 * last and its outcome is not reported, so the result speaks only for the rename. Identities are
 * snapshots of a stat result, compared later without asking the file system again.
 */
#include "platform/system/fileops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/system/faults.h"

namespace {

// The directory the file system itself sees: only '/' separates there.
std::string systemDirectoryOf(const char* path) {
    // "album/a" gives "album", "/a" gives "/" and "a" gives ".". Without the root case, "/a" would
    // give an empty string, which cannot be opened as a directory.
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr) return ".";
    if (slash == path) return "/";
    return std::string(path, static_cast<std::size_t>(slash - path));
}

// Best effort: a directory that cannot be opened or synced is passed over, and only an interrupted
// fsync is repeated.
void syncDirectory(const std::string& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    while (::fsync(fd) != 0 && errno == EINTR) {
    }
    ::close(fd);
}

}  // namespace

std::string systemFolderOf(const char* path) {
    return path != nullptr ? systemDirectoryOf(path) : std::string(".");
}

FileIdentity identityOf(const struct stat& st) {
    FileIdentity id;
    id.known = true;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.size = st.st_size;
    id.modified = st.st_mtim;
    return id;
}

bool sameFile(const FileIdentity& a, const FileIdentity& b) {
    // Two default identities both hold device 0 and inode 0; the known flags keep them from
    // matching.
    return a.known && b.known && a.device == b.device && a.inode == b.inode;
}

bool unchangedFile(const FileIdentity& a, const FileIdentity& b) {
    // The nanoseconds tell apart two writes within one second that leave the size the same.
    return sameFile(a, b) && a.size == b.size && a.modified.tv_sec == b.modified.tv_sec &&
           a.modified.tv_nsec == b.modified.tv_nsec;
}

int replaceFile(const char* from, const char* to) {
    if (from == nullptr || to == nullptr || *from == '\0' || *to == '\0') return -1;
    if (faultTriggered(FaultKind::Rename)) {
        errno = faultError(FaultKind::Rename);
        return -1;
    }
    if (std::rename(from, to) != 0) return -1;
    // The replace has happened; a failing directory sync cannot undo it,
    // and reporting it as a failed rename would make callers trust the
    // old file that is gone. So only the rename decides the result.
    syncDirectory(systemDirectoryOf(to));
    return 0;
}

bool renameUnsupported(int error) {
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP;
}

int publishNewFile(const char* from, const char* to) {
    if (from == nullptr || to == nullptr || *from == '\0' || *to == '\0') {
        errno = EINVAL;
        return -1;
    }
    if (faultTriggered(FaultKind::Rename)) {
        errno = faultError(FaultKind::Rename);
        return -1;
    }
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) != 0) {
        // EEXIST is not an "unsupported" error, so a taken name returns here without trying the
        // link.
        if (!renameUnsupported(errno)) return -1;
        // A hard link fails as well when the name is taken; then the
        // temporary name goes, which nobody else uses while we save.
        if (::link(from, to) != 0) {
            // link reports EPERM where the file system has no hard links. EINVAL is a value
            // renameUnsupported accepts; EEXIST passes through unchanged.
            if (errno == EPERM || renameUnsupported(errno)) errno = EINVAL;
            return -1;
        }
        ::unlink(from);
    }
    syncDirectory(systemDirectoryOf(to));
    return 0;
}

int exchangeFiles(const char* a, const char* b, bool counted) {
    if (a == nullptr || b == nullptr || *a == '\0' || *b == '\0') {
        errno = EINVAL;
        return -1;
    }
    // Testing `counted` first skips faultTriggered altogether, so an uncounted swap does not
    // advance the count either.
    if (counted && faultTriggered(FaultKind::Rename)) {
        errno = faultError(FaultKind::Rename);
        return -1;
    }
    if (::renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE) != 0) return -1;
    syncDirectory(systemDirectoryOf(b));
    return 0;
}

int deleteFile(const char* path) {
    if (path == nullptr || *path == '\0') return -1;
    return ::unlink(path) == 0 ? 0 : -1;
}

bool fileExists(const char* path) {
    if (path == nullptr || *path == '\0') return false;
    struct stat st;
    // lstat looks at the link itself, so a link whose target is gone still counts as existing.
    return ::lstat(path, &st) == 0;
}

bool plantedLink(const char* path) {
    if (path == nullptr || *path == '\0') return false;
    struct stat link;
    if (::lstat(path, &link) != 0 || !S_ISLNK(link.st_mode)) return false;
    struct stat folder;
    if (::stat(systemDirectoryOf(path).c_str(), &folder) != 0) return true;
    // Both bits are needed: mode 1777 qualifies, 0777 and 1755 do not.
    const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    return shared && link.st_uid != ::geteuid() && link.st_uid != folder.st_uid;
}

void directoryOfPath(const char* path, char* out, int size) {
    if (out == nullptr || size <= 0) return;
    out[0] = '\0';
    if (path == nullptr) return;
    // Ends up one past the last separator: "a/b\c" gives 4, so `out` receives "a/b\" and `size`
    // must be at least 5.
    std::size_t length = 0;
    for (std::size_t i = 0; path[i] != '\0'; ++i) {
        if (path[i] == '/' || path[i] == '\\') length = i + 1;
    }
    // A cut directory would name another place; leave it empty instead.
    if (length >= static_cast<std::size_t>(size)) return;
    std::memcpy(out, path, length);
    out[length] = '\0';
}
