#include "ops/file_use.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <thread>

#include "platform/system/istream.h"

namespace ops {

namespace {

// The commands a mark can name; a name not in the list (a newer command)
// marks the last byte, "another album command".
constexpr const char* kCommands[] = {
    "new", "info", "ls", "add-category", "rm-category", "add", "rm", "caption", "sort", "move",
    "find", "next", "merge", "relocate", "check", "print",
    // Later commands go at the end, so that older marks keep their bytes.
    "rename", "mv", "cp", "sort-pictures", "serve"};
constexpr int kCommandCount = static_cast<int>(sizeof kCommands / sizeof kCommands[0]);
constexpr int kMarks = 64;  // room for more commands; the last is "any other"
constexpr off_t kMarkBase = std::numeric_limits<off_t>::max() - 2 * kMarks;

std::string& commandName() {
    static auto* name = new std::string;
    return *name;
}

double& waitSeconds() {
    static double seconds = 0;
    return seconds;
}

int markOf(const std::string& name) {
    for (int i = 0; i < kCommandCount; ++i) {
        if (name == kCommands[i]) return i;
    }
    return kMarks - 1;
}

int openForLocks(const std::string& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

void setCommandName(const std::string& name) {
    commandName() = name;
}

void setLockWait(double seconds) {
    if (!(seconds >= 0)) seconds = 0;  // also NaN
    seconds = std::min(seconds, 24.0 * 3600);
    waitSeconds() = seconds;
    IStream::setDefaultLockWait(static_cast<int>(std::lround(seconds * 1000)));
}

double lockWaitSeconds() {
    return waitSeconds();
}

FileUse::FileUse(const std::string& path) {
    fd_ = openForLocks(path);
    if (fd_ < 0) return;
    struct flock mark {};
    mark.l_type = F_RDLCK;  // shared: many readers mark alike
    mark.l_whence = SEEK_SET;
    mark.l_start = kMarkBase + markOf(commandName());
    mark.l_len = 1;
    if (::fcntl(fd_, F_OFD_SETLK, &mark) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

FileUse::~FileUse() {
    if (fd_ >= 0) ::close(fd_);
}

std::string markedUser(const std::string& path) {
    const int fd = openForLocks(path);
    if (fd < 0) return {};
    struct flock probe {};
    probe.l_type = F_WRLCK;  // meets every mark
    probe.l_whence = SEEK_SET;
    probe.l_start = kMarkBase;
    probe.l_len = kMarks;
    std::string user;
    if (::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK) {
        // A lock that is no mark (one over the whole file, as some file
        // systems make of flock) tells nothing.
        const off_t mark = probe.l_start - kMarkBase;
        if (probe.l_len == 1 && mark >= 0 && mark < kCommandCount) {
            user = std::string("album ") + kCommands[mark];
        } else if (mark == kMarks - 1 && probe.l_len == 1) {
            user = "another album command";
        }
    }
    ::close(fd);
    return user;
}

LockState lockState(const std::string& path, bool exclusive) {
    const int fd = openForLocks(path);
    if (fd < 0) return LockState::Unknown;
    int rc;
    do {
        rc = ::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    const LockState state = rc == 0                ? LockState::Free
                            : errno == EWOULDBLOCK ? LockState::Held
                                                   : LockState::Unknown;
    ::close(fd);  // lets the lock go
    return state;
}

std::string holderOf(const std::string& path) {
    // An album command that saves and goes on holding (album serve) marks
    // the new file a moment after it took the name: a lock without a mark
    // is looked at again for a little while before it counts as foreign.
    for (int look = 0;; ++look) {
        const std::string user = markedUser(path);
        if (!user.empty()) return user;
        if (look == 10 || lockState(path, true) != LockState::Held) return "another program";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace ops
