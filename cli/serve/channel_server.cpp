/*
 * Listens on a Unix socket named after the album and runs the command lines sent to it, one
 * connection at a time, on a thread of its own. A request is a length with three descriptors
 * attached, then the arguments, each ended by a null byte; the answer is the exit status. start()
 * makes the socket, the wake pipe and the thread in that order, and stop() undoes whatever part of
 * this was done. While a command runs, its output goes to the sender's own descriptors.
 */
#include "cli/serve/channel_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <future>
#include <new>
#include <vector>

#include "cli/channel.h"
#include "cli/command.h"
#include "cli/failure.h"
#include "cli/output.h"
#include "cli/serve/served_album.h"
#include "ops/paths.h"
#include "ops/refusal.h"

namespace serve {

namespace {

void closeAll(const std::vector<int>& fds) {
    for (int fd : fds) ::close(fd);
}

sockaddr_un addressOf(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The copy takes the ending null byte along and checks no length, so the path must already fit
    // sun_path; start() turns away the empty path that stands for one too long.
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

// Whether a server listens at `path` already.
bool listened(const std::string& path) {
    // Tries a connection: the socket file of a server that died is still there, but connecting to
    // it fails.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const sockaddr_un address = addressOf(path);
    const bool up = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return up;
}

bool readAll(int fd, char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::recv(fd, data, size, 0);
        if (n < 0 && errno == EINTR) continue;
        // Zero means the sender closed its end before all the bytes came; a receive timeout ends
        // here too, as an error.
        if (n <= 0) return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

// The request's length and the descriptors that come with it: the
// sender's folder, standard output and standard error.
bool readHead(int fd, std::uint32_t& length, std::vector<int>& fds) {
    // Room for four descriptors where three are wanted, so that one too many is received and
    // counted, and the request refused.
    alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))] = {};
    iovec part{&length, sizeof length};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t n;
    do {
        // The descriptors arrive already marked close-on-exec, so a program started meanwhile by
        // another thread does not inherit them.
        n = ::recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
    } while (n < 0 && errno == EINTR);
    for (cmsghdr* header = n > 0 ? CMSG_FIRSTHDR(&message) : nullptr; header != nullptr;
         header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
        // The payload is what the header's length leaves after the bare header: three descriptors
        // give 12 bytes, and 12 / 4 = 3.
        const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int received;
            std::memcpy(&received, CMSG_DATA(header) + i * sizeof(int), sizeof received);
            fds.push_back(received);
        }
    }
    // Whatever was received stays in fds even when this answers false, so the caller must close
    // them either way.
    if (n <= 0 || (message.msg_flags & MSG_CTRUNC) != 0 || fds.size() != 3) return false;
    // The length may come in pieces after its first byte.
    return std::size_t(n) == sizeof length ||
           readAll(fd, reinterpret_cast<char*>(&length) + n, sizeof length - std::size_t(n));
}

}  // namespace

ChannelServer::ChannelServer(ServedAlbum& album) : album_(album) {}

ChannelServer::~ChannelServer() {
    stop();
}

bool ChannelServer::start(std::string& problem) {
    const std::string folder = cli::channel::folder(true, &problem);
    if (folder.empty()) return false;
    std::string path;
    try {
        path = cli::channel::socketPath(folder, ops::albumPath(album_.file()));
    } catch (const ops::Refusal& refusal) {
        problem = refusal.message;
        return false;
    }
    if (path.empty()) {
        problem = "the album's channel would not fit a socket's name";
        return false;
    }
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0) {
        // One left by a server that was killed goes; anything else stays.
        if (!S_ISSOCK(status.st_mode) || status.st_uid != ::geteuid() || listened(path)) {
            problem = path + " is in the way";
            return false;
        }
        ::unlink(path.c_str());
    }
    listening_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = addressOf(path);
    if (listening_ < 0 ||
        ::bind(listening_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        problem = path + " could not be made: " + std::strerror(errno);
        stop();
        return false;
    }
    // Kept only once bind has made the socket, so that stop() after an earlier failure does not
    // remove a file this server did not make.
    path_ = path;
    // The mode is narrowed before listen, as no connection can be made until then.
    if (::chmod(path.c_str(), 0600) != 0 || ::listen(listening_, 8) != 0 ||
        ::pipe2(wake_, O_CLOEXEC) != 0) {
        problem = path + " could not be opened: " + std::strerror(errno);
        stop();
        return false;
    }
    // Carries the outcome of unshare back from the new thread. The thread holds ready by
    // reference, so start() waits for the value before it returns.
    std::promise<int> ready;
    std::future<int> started = ready.get_future();
    thread_ = std::thread([this, &ready] {
        // A folder of its own, so that each command's relative paths are
        // taken from the folder it was given in, as at home.
        ready.set_value(::unshare(CLONE_FS) == 0 ? 0 : errno);
        loop();
    });
    if (const int error = started.get(); error != 0) {
        problem = std::string("no folder of its own for the channel: ") + std::strerror(error);
        stop();
        return false;
    }
    return true;
}

// Works from any stage of start(), and a second time, as in the destructor: each step looks at
// whether its descriptor, thread or path exists. The byte in the pipe ends the poll; the join then
// waits for a running command, and only after it are the descriptors closed that loop() uses.
void ChannelServer::stop() {
    if (wake_[1] >= 0) {
        const char byte = 0;
        [[maybe_unused]] const ssize_t n = ::write(wake_[1], &byte, 1);
    }
    if (thread_.joinable()) thread_.join();
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
    for (int* fd : {&listening_, &wake_[0], &wake_[1]}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
}

void ChannelServer::loop() {
    for (;;) {
        pollfd waits[2] = {{listening_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Looked at before the listening socket, so a stop wins over connections still waiting.
        if (waits[1].revents != 0) return;
        if ((waits[0].revents & POLLIN) == 0) continue;
        const int connection = ::accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        answer(connection);
        ::close(connection);
    }
}

void ChannelServer::answer(int connection) {
    if (!cli::channel::peerIsThisUser(connection)) return;
    // A request comes whole at once; a sender that stalls is let go.
    const timeval patience{10, 0};
    ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    std::uint32_t length = 0;
    std::vector<int> fds;
    // The length is held against the limit before a buffer of that size is made.
    if (!readHead(connection, length, fds) || length > cli::channel::kMaxRequest) {
        closeAll(fds);
        return;
    }
    std::string request(length, '\0');
    // The last byte must be null, so the split below finds an end for each argument. The fchdir
    // moves this thread alone, since it has unshared its folder.
    if (!readAll(connection, request.data(), request.size()) ||
        (!request.empty() && request.back() != '\0') || ::fchdir(fds[0]) != 0) {
        closeAll(fds);
        return;
    }
    std::vector<std::string> args;
    // For "add", null, "x.jpg", null (10 bytes) the ends are found at 3 and 9, giving "add" and
    // "x.jpg", and at reaches 10. An empty request gives no arguments.
    for (std::size_t at = 0; at < request.size();) {
        const std::size_t end = request.find('\0', at);
        args.push_back(request.substr(at, end - at));
        at = end + 1;
    }

    // Handed to the command line so that a command on an album file runs through
    // album_.runCommand; one that names no file is refused here.
    const cli::Forwarded forwarded{[this](const std::string& command, const std::string& file,
                                          bool onFile, const std::function<int()>& run) {
        if (file.empty())
            ops::refuse(ops::Kind::Usage,
                        "album serve of " + album_.file() + " runs only the commands that edit it");
        return album_.runCommand(command, file, onFile, run);
    }};
    // Stays the answer if the command throws before it has a status.
    std::int32_t status = cli::kExitProblem;
    {
        // The block ends the redirection before the descriptors are closed, and holds the catch so
        // that its message still reaches the sender.
        const cli::OutputTo output(fds[1], fds[2]);
        try {
            status = cli::runCommandLine(args, &forwarded);
        } catch (const std::exception& e) {
            cli::message(std::string("album serve could not run the command: ") + e.what());
        }
    }
    closeAll(fds);
    // The status goes as its four raw bytes, which both ends read alike, being on one machine.
    // MSG_NOSIGNAL turns a sender that has left into an error instead of a SIGPIPE.
    const char* data = reinterpret_cast<const char*>(&status);
    std::size_t left = sizeof status;
    while (left > 0) {
        const ssize_t n = ::send(connection, data, left, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        data += n;
        left -= std::size_t(n);
    }
}

}  // namespace serve
