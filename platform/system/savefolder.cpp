#include "platform/system/savefolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/system/fileops.h"
#include "platform/system/istream.h"

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<int> gSaveWait{kDefaultSaveWaitMs};

// Often enough that a waiting save starts soon after the other one ends.
constexpr std::chrono::milliseconds kPoll{5};

// A folder of this user that nobody else may enter; a link is not one.
bool privateFolder(const std::string& folder) {
    struct stat st;
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

// Where this user's turns are kept. The same for every process of the
// user whatever its environment, so that all its saves meet there.
std::string turnFolder() {
    const std::string uid = std::to_string(::geteuid());
    std::string folder = "/run/user/" + uid;
    if (privateFolder(folder)) return folder;
    folder = "/tmp/album-" + uid;
    ::mkdir(folder.c_str(), 0700);  // a folder another user made first is no good
    if (privateFolder(folder)) return folder;
    return {};
}

enum class Found {
    Gone,
    Held,
    SymbolicLink,
    Folder,
    Fifo,
    Socket,
    Device,
    OtherUser,
    AlbumName,
    Failed
};

Found kindOf(const struct stat& st) {
    if (S_ISLNK(st.st_mode)) return Found::SymbolicLink;
    if (S_ISDIR(st.st_mode)) return Found::Folder;
    if (S_ISFIFO(st.st_mode)) return Found::Fifo;
    if (S_ISSOCK(st.st_mode)) return Found::Socket;
    return Found::Device;
}

FileCause causeOf(Found found) {
    switch (found) {
        case Found::SymbolicLink:
            return FileCause::TemporarySymbolicLink;
        case Found::Folder:
            return FileCause::TemporaryFolder;
        case Found::Fifo:
            return FileCause::TemporaryFifo;
        case Found::Socket:
            return FileCause::TemporarySocket;
        case Found::Device:
            return FileCause::TemporaryDevice;
        case Found::OtherUser:
            return FileCause::TemporaryOtherUser;
        case Found::AlbumName:
            return FileCause::TemporaryAlbumName;
        default:
            return FileCause::Other;
    }
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Looks at what has the temporary name and removes it when a dead save
// left it. Only a plain file is opened, so that opening it has no effect
// (a FIFO, a device); the lock taken here keeps every other save from
// using the file while it is judged, and the name is removed only while it
// still names the file that was locked.
Found clearLeftover(const char* tempPath, const char* target, int& error) {
    struct stat named;
    if (::lstat(tempPath, &named) != 0) {
        error = errno;
        return errno == ENOENT ? Found::Gone : Found::Failed;
    }
    if (named.st_uid != ::geteuid()) return Found::OtherUser;
    if (!S_ISREG(named.st_mode)) return kindOf(named);
    if (named.st_nlink > 1) {
        struct stat album;
        if (target != nullptr && ::stat(target, &album) == 0 && sameFile(album, named))
            return Found::AlbumName;
        // Another name of another file: a save never writes one, but one
        // that died after the exchange leaves the old album's name here
        // (the file keeps its other names). One that lives holds it locked
        // until it removes the name, as below.
    }
    int fd;
    do {
        fd = ::open(tempPath, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error = errno;
        return errno == ENOENT ? Found::Gone : Found::Failed;
    }
    struct stat held;
    Found found = Found::Gone;
    if (::fstat(fd, &held) != 0) {
        error = errno;
        found = Found::Failed;
    } else if (!sameFile(held, named)) {
        found = Found::Gone;  // replaced meanwhile: look again
    } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error = errno;
        found = errno == EWOULDBLOCK ? Found::Held : Found::Failed;
    } else {
        struct stat now;
        if (::lstat(tempPath, &now) == 0 && sameFile(now, held) && ::unlink(tempPath) != 0) {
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

std::string saveTurnPath(const char* folder) {
    struct stat st;
    if (::stat(folder, &st) != 0) return {};
    const std::string turns = turnFolder();
    if (turns.empty()) return {};
    char name[96];
    std::snprintf(name, sizeof name, "/album-save-%llx-%llx.lock",
                  static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    return turns + name;
}

SaveFolder::~SaveFolder() {
    if (turn_ < 0) return;
    // Removed while still locked: a save that opened it meanwhile finds
    // the name gone once it has the lock, and makes a new one.
    ::unlink(turnPath_.c_str());
    ::close(turn_);
}

FileCause SaveFolder::begin(const char* tempPath, const char* target, IStream& temp) {
    error_ = 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(saveWait());

    if (turn_ < 0) {
        turnPath_ = saveTurnPath(systemFolderOf(tempPath).c_str());
        while (!turnPath_.empty()) {
            int fd;
            do {
                fd = ::open(turnPath_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                            0600);
            } while (fd < 0 && errno == EINTR);
            if (fd < 0) break;  // no turn to be had: the temporary file's lock alone
            int rc;
            while ((rc = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 &&
                   (errno == EINTR || (errno == EWOULDBLOCK && Clock::now() < deadline)))
                std::this_thread::sleep_for(kPoll);
            if (rc != 0) {
                error_ = errno;
                ::close(fd);
                return error_ == EWOULDBLOCK ? FileCause::TemporaryBusy : causeOfError(error_);
            }
            struct stat held, named;
            if (::fstat(fd, &held) == 0 && ::lstat(turnPath_.c_str(), &named) == 0 &&
                held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
                turn_ = fd;
                break;
            }
            ::close(fd);  // the save before let it go and removed it
        }
    }

    for (;;) {
        temp.clear();
        temp.open(tempPath, kOpenCreateNew);
        if (!temp.fail()) return FileCause::None;
        error_ = temp.error();
        if (error_ != EEXIST) return causeOfError(error_);
        const Found found = clearLeftover(tempPath, target, error_);
        switch (found) {
            case Found::Gone:
                break;
            case Found::Held:
                // With the turn ours, no save of ours is writing there.
                if (Clock::now() >= deadline)
                    return turn_ >= 0 ? FileCause::TemporaryLocked : FileCause::TemporaryBusy;
                std::this_thread::sleep_for(kPoll);
                break;
            case Found::Failed:
                return causeOfError(error_);
            default:
                return causeOf(found);
        }
        // A name that keeps coming back is not left by a crash.
        if (Clock::now() >= deadline + std::chrono::milliseconds(saveWait())) {
            error_ = EEXIST;
            return turn_ >= 0 ? FileCause::TemporaryLocked : FileCause::TemporaryBusy;
        }
    }
}
