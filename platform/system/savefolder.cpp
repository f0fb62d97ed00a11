#include "platform/system/savefolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "platform/system/fileops.h"
#include "platform/system/istream.h"

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<int> gSaveWait{kDefaultSaveWaitMs};

// Often enough that a waiting save starts soon after the other one ends.
constexpr std::chrono::milliseconds kPoll{5};

enum class Found { Gone, Held, NotAFile, OtherUser, Failed };

// Looks at what has the temporary name and removes it when a dead save
// left it. The lock taken here keeps every other save from using the file
// while it is judged; the name is removed only while it still names the
// file that was locked.
Found clearLeftover(const char* tempPath, int& error) {
    int fd;
    do {
        fd = ::open(tempPath, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error = errno;
        if (errno == ENOENT) return Found::Gone;
        struct stat st;
        if (::lstat(tempPath, &st) == 0 && st.st_uid != ::geteuid()) return Found::OtherUser;
        if (errno == ELOOP || errno == EACCES) return Found::NotAFile;
        return Found::Failed;
    }
    struct stat held;
    Found found = Found::Gone;
    if (::fstat(fd, &held) != 0) {
        error = errno;
        found = Found::Failed;
    } else if (!S_ISREG(held.st_mode)) {
        found = Found::NotAFile;
    } else if (held.st_uid != ::geteuid()) {
        found = Found::OtherUser;
    } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error = errno;
        found = errno == EWOULDBLOCK ? Found::Held : Found::Failed;
    } else {
        struct stat named;
        if (::lstat(tempPath, &named) == 0 && named.st_dev == held.st_dev &&
            named.st_ino == held.st_ino && ::unlink(tempPath) != 0) {
            error = errno;
            found = Found::Failed;
        }
    }
    ::close(fd);
    return found;
}

}  // namespace

void setSaveWait(int milliseconds) {
    gSaveWait.store(milliseconds < 0 ? kDefaultSaveWaitMs : milliseconds);
}

int saveWait() {
    return gSaveWait.load();
}

SaveFolder::~SaveFolder() {
    if (folder_ >= 0) ::close(folder_);
}

FileCause SaveFolder::begin(const char* tempPath, IStream& temp) {
    error_ = 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(saveWait());

    // A folder that cannot be opened for reading goes without the lock;
    // the temporary file's own lock still keeps saves apart.
    if (folder_ < 0) {
        const std::string folder = systemFolderOf(tempPath);
        folder_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        while (folder_ >= 0 && ::flock(folder_, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR) continue;
            if (errno != EWOULDBLOCK) break;
            if (Clock::now() >= deadline) {
                error_ = EWOULDBLOCK;
                return FileCause::TemporaryBusy;
            }
            std::this_thread::sleep_for(kPoll);
        }
    }

    for (;;) {
        temp.clear();
        temp.open(tempPath, kOpenCreateNew);
        if (!temp.fail()) return FileCause::None;
        error_ = temp.error();
        if (error_ != EEXIST) return causeOfError(error_);
        switch (clearLeftover(tempPath, error_)) {
            case Found::Gone:
                break;
            case Found::Held:
                if (Clock::now() >= deadline) return FileCause::TemporaryBusy;
                std::this_thread::sleep_for(kPoll);
                break;
            case Found::NotAFile:
                return FileCause::TemporaryForeign;
            case Found::OtherUser:
                return FileCause::TemporaryOtherUser;
            case Found::Failed:
                return causeOfError(error_);
        }
        // A name that keeps coming back is not left by a crash.
        if (Clock::now() >= deadline + std::chrono::milliseconds(saveWait())) {
            error_ = EEXIST;
            return FileCause::TemporaryBusy;
        }
    }
}
