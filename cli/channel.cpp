/*
 * Finds the private socket that belongs to an album and hands a command line to the server
 * listening there. The socket's path follows from a folder only the user may enter plus a hash of
 * the album's resolved path, so equal inputs lead to the same place. forwardToServer checks the
 * socket file, connects, checks the peer's user, then sends the length with three descriptors, the
 * arguments, and waits for a 32-bit answer. Up to the complete request a failure yields nullopt,
 * leaving the command to the caller; after it, a missing answer becomes an exit status.
 */
#include "cli/channel.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/failure.h"
#include "cli/output.h"
#include "ops/paths.h"
#include "ops/refusal.h"

namespace cli::channel {

namespace {

// lstat does not follow links, so a symbolic link fails even when it points at a private folder.
bool privateAt(const std::string& path, uid_t uid) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && privateFolder(status, uid);
}

}  // namespace

// One group or other permission bit is enough to refuse: 0700 & 077 is 0 and passes, 0750 & 077 is
// 050 and fails.
bool privateFolder(const struct stat& status, uid_t uid) {
    return S_ISDIR(status.st_mode) && status.st_uid == uid && (status.st_mode & 077) == 0;
}

bool privateSocket(const struct stat& status, uid_t uid) {
    return S_ISSOCK(status.st_mode) && status.st_uid == uid && (status.st_mode & 077) == 0;
}

// Relative or unset variables are passed over: for uid 1000 with neither set, the candidate is
// /tmp/album-1000. An empty result means that no candidate qualified, and only then is `problem`
// written.
std::string folder(bool make, std::string* problem) {
    const uid_t uid = ::geteuid();
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/' && privateAt(runtime, uid)) return runtime;
    const char* temp = std::getenv("TMPDIR");
    const std::string own = std::string(temp != nullptr && temp[0] == '/' ? temp : "/tmp") +
                            "/album-" + std::to_string(uid);
    if (make) ::mkdir(own.c_str(), 0700);  // one there already is checked as any other
    if (privateAt(own, uid)) return own;
    if (problem != nullptr)
        *problem = (runtime != nullptr && runtime[0] == '/' ? std::string(runtime) + " nor " : "") +
                   own + " is a folder only you may enter";
    return {};
}

// realpath makes relative and linked spellings of one album share a socket, and it needs the album
// to exist.
std::string socketPath(const std::string& folder, const std::string& albumPath) {
    char resolved[PATH_MAX];
    if (folder.empty() || ::realpath(albumPath.c_str(), resolved) == nullptr) return {};
    // FNV-1a: the name must come out the same in every build.
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char* c = resolved; *c != '\0'; ++c) {
        // Where plain char is signed, a byte from 0x80 up would sign-extend and change the hash's
        // upper bits without the cast.
        hash ^= static_cast<unsigned char>(*c);
        hash *= 0x100000001b3ULL;
    }
    char name[48];
    std::snprintf(name, sizeof name, "/album-serve-%016llx.sock",
                  static_cast<unsigned long long>(hash));
    std::string path = folder + name;
    // Equality is refused too, as the terminating NUL needs a byte; forwardToServer copies size()
    // + 1 bytes relying on this.
    if (path.size() >= sizeof(sockaddr_un{}.sun_path)) return {};
    return path;
}

bool peerIsThisUser(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer &&
           peer.uid == ::geteuid();
}

}  // namespace cli::channel

namespace cli {

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor number twice, perhaps after it had been reused.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into an
// error return instead of a SIGPIPE.
bool sendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

// The length of the request, with this process's current folder and
// outputs riding along.
bool sendHead(int fd, std::uint32_t length, int cwd) {
    const int fds[3] = {cwd, 1, 2};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof fds)] = {};
    iovec part{&length, sizeof length};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    // CMSG_LEN leaves out the trailing padding that CMSG_SPACE counted for the buffer.
    header->cmsg_len = CMSG_LEN(sizeof fds);
    std::memcpy(CMSG_DATA(header), fds, sizeof fds);
    ssize_t n;
    do {
        n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n == ssize_t(sizeof length);
}

}  // namespace

std::optional<int> forwardToServer(const std::string& file, const std::vector<std::string>& args) {
    std::string albumPath;
    try {
        albumPath = ops::albumPath(file);
    } catch (const ops::Refusal&) {
        return std::nullopt;  // the command itself says why
    }
    const std::string socket = channel::socketPath(channel::folder(false), albumPath);
    struct stat status {};
    if (socket.empty() || ::lstat(socket.c_str(), &status) != 0 ||
        !channel::privateSocket(status, ::geteuid()))
        return std::nullopt;
    const Descriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) return std::nullopt;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socket.c_str(), socket.size() + 1);
    int rc;
    do {
        rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (rc != 0 && errno == EINTR);
    // No server listens (one that stopped without a word), or not ours.
    if (rc != 0 || !channel::peerIsThisUser(fd.get())) return std::nullopt;

    std::string request;
    // Ending each argument with a NUL keeps empty ones: "a" and "" become the three bytes a, NUL,
    // NUL.
    for (const std::string& arg : args) request.append(arg).push_back('\0');
    if (request.size() > channel::kMaxRequest) return std::nullopt;
    const Descriptor cwd(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (cwd.get() < 0 || !sendHead(fd.get(), std::uint32_t(request.size()), cwd.get()) ||
        !sendAll(fd.get(), request.data(), request.size()))
        return std::nullopt;  // an incomplete request is never run

    std::int32_t answer = 0;
    std::size_t got = 0;
    while (got < sizeof answer) {
        const ssize_t n =
            ::recv(fd.get(), reinterpret_cast<char*>(&answer) + got, sizeof answer - got, 0);
        if (n < 0 && errno == EINTR) continue;
        // Zero means the server closed the connection; the bytes counted so far tell whether the
        // answer was whole.
        if (n <= 0) break;
        got += std::size_t(n);
    }
    // Returning nullopt here could make the caller carry out the same edit a second time.
    if (got < sizeof answer) {
        message("album serve of " + file +
                " stopped before it answered; the edit may or may not have been made");
        return kExitProblem;
    }
    return int(answer);
}

}  // namespace cli
