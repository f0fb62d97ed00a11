#include "cli/output_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "cli/failure.h"
#include "ops/paths.h"
#include "platform/system/fileops.h"

namespace fs = std::filesystem;

namespace cli {

namespace {

constexpr int kMostLinks = 40;

std::string reason() {
    return std::strerror(errno);
}

// The path a chain of symbolic links leads to; the last one may name a
// file that does not exist yet.
std::string followLinks(const std::string& shown, std::string path) {
    // The kernel's protected_symlinks rule, applied here since we open the
    // file the links name rather than the links.
    ops::refusePlantedLinks(shown, path);
    for (int hops = 0; hops < kMostLinks; ++hops) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0) {
            if (errno == ENOENT) return path;
            fail(shown + " cannot be reached: " + reason());
        }
        if (!S_ISLNK(status.st_mode)) return path;
        std::error_code error;
        const fs::path to = fs::read_symlink(path, error);
        if (error) fail(shown + " cannot be reached: " + error.message());
        path =
            (to.is_absolute() ? to : fs::path(path).parent_path() / to).lexically_normal().string();
    }
    fail(shown + " is a chain of too many symbolic links");
}

}  // namespace

OutputFile::OutputFile(const std::string& shown, const std::string& path) : shown_(shown) {
    target_ = followLinks(shown, path);
    const fs::path where = fs::path(target_).parent_path();
    struct stat folder {};
    if (::stat(where.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode))
        fail("the folder of " + shown + " does not exist");

    struct stat old {};
    if (::lstat(target_.c_str(), &old) == 0) {
        refuseUnlessRegular(target_);
        existed_ = true;
    }
    std::string pattern = (where / ("." + fs::path(target_).filename().string() + ".XXXXXX"));
    const int fd = ::mkstemp(pattern.data());  // a new file: O_CREAT | O_EXCL, mode 0600
    if (fd < 0) fail("no file can be made beside " + shown + ": " + reason());
    temporary_ = pattern;
    // The replacement keeps the old file's permissions; a new file gets the
    // usual ones.
    mode_t mode = 0;
    if (existed_) {
        mode = old.st_mode & 0777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    struct stat made {};
    if (::fchmod(fd, mode) != 0 || ::fstat(fd, &made) != 0) {
        ::close(fd);
        fail("no file can be made beside " + shown + ": " + reason());
    }
    device_ = made.st_dev;
    inode_ = made.st_ino;
    // Held while the print runs: a temporary file nobody holds was left by
    // a print that was killed, and the next print beside it removes it.
    ::flock(fd, LOCK_EX);
    held_ = fd;
    removeLeftovers(where.string(), "." + fs::path(target_).filename().string() + ".");
}

void OutputFile::removeLeftovers(const std::string& folder, const std::string& prefix) const {
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string path = it->path().string();
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat status {};
        if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid() &&
            status.st_ino != inode_ && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            ::unlink(path.c_str());
        }
        ::close(fd);
    }
}

OutputFile::~OutputFile() {
    discard();
}

void OutputFile::discard() {
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
    release();
}

void OutputFile::release() {
    if (held_ >= 0) ::close(held_);
    held_ = -1;
}

void OutputFile::refuseUnlessRegular(const std::string& path) const {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || S_ISREG(status.st_mode)) return;
    const char* what = S_ISDIR(status.st_mode)                              ? "a folder"
                       : S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode) ? "a device"
                       : S_ISFIFO(status.st_mode)                           ? "a FIFO"
                       : S_ISSOCK(status.st_mode)                           ? "a socket"
                                                                            : "not a regular file";
    if (S_ISDIR(status.st_mode)) fail(shown_ + " is a folder");
    fail(shown_ + " is " + what + "; the PDF is written only to a regular file");
}

void OutputFile::sync() {
    if (temporary_.empty()) fail(shown_ + " could not be written: its temporary file is gone");
    // Durable before it takes the name, so that a crash leaves the old file
    // or the new one, whole.
    const int fd = ::open(temporary_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat status {};
    if (fd < 0 || ::fstat(fd, &status) != 0 || status.st_dev != device_ ||
        status.st_ino != inode_) {
        if (fd >= 0) ::close(fd);
        fail(shown_ + " could not be written: its temporary file was replaced");
    }
    const bool synced = ::fsync(fd) == 0;
    const int syncError = errno;
    ::close(fd);
    if (!synced) {
        errno = syncError;
        fail(shown_ + " could not be written: " + reason());
    }
}

void OutputFile::place() {
    if (temporary_.empty()) fail(shown_ + " could not be written: its temporary file is gone");
    // Each rename below makes itself durable with a sync of the folder.
    auto placed = [this] {
        temporary_.clear();  // it has the target's name now
        release();
    };
    for (int attempt = 0; attempt < 3; ++attempt) {
        struct stat old {};
        if (::lstat(target_.c_str(), &old) == 0) {
            refuseUnlessRegular(target_);
            // Exchanged, the old file is under the temporary name: what
            // took the name since the check shows there and goes back.
            if (exchangeFiles(temporary_.c_str(), target_.c_str()) == 0) {
                struct stat out {};
                if (::lstat(temporary_.c_str(), &out) == 0 && !S_ISREG(out.st_mode)) {
                    exchangeFiles(temporary_.c_str(), target_.c_str(), false);
                    refuseUnlessRegular(target_);
                }
                ::unlink(temporary_.c_str());
                placed();
                return;
            }
            if (!renameUnsupported(errno)) {
                if (errno == ENOENT) continue;  // it went meanwhile
                fail(shown_ + " could not be put in place: " + reason());
            }
            // A file system without exchange: a plain replace after the check.
            if (replaceFile(temporary_.c_str(), target_.c_str()) != 0)
                fail(shown_ + " could not be put in place: " + reason());
            placed();
            return;
        }
        if (publishNewFile(temporary_.c_str(), target_.c_str()) == 0 ||
            (renameUnsupported(errno) && replaceFile(temporary_.c_str(), target_.c_str()) == 0)) {
            placed();
            return;
        }
        if (errno != EEXIST) fail(shown_ + " could not be put in place: " + reason());
        // Something took the name meanwhile: check it as a replacement.
    }
    fail(shown_ + " could not be put in place: it keeps changing");
}

}  // namespace cli
