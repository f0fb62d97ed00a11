// The private channel between `album` and the album serve that holds an
// album: a Unix socket, named after the album, in a folder only this user
// may enter. A command that edits a held album hands the server its
// command line, its current folder and its standard output and error; the
// server runs the command on the album it holds and answers with the exit
// status. Both ends check the other is this user; nothing else is trusted.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace cli::channel {

// The folder of the sockets: $XDG_RUNTIME_DIR when it is private, else
// album-UID in the temporary folder (made when `make`). Empty, with
// `problem` said, when neither is a folder of this user that only it may
// enter (a link never counts).
std::string folder(bool make, std::string* problem = nullptr);

// The socket of the album at `albumPath` (as the engine is given it),
// inside `folder`; empty when the album cannot be resolved or the name
// would not fit a socket address.
std::string socketPath(const std::string& folder, const std::string& albumPath);

// Whether `status` (of lstat) is a folder of `uid` only it may enter, and
// a socket of `uid` only it may use.
bool privateFolder(const struct stat& status, uid_t uid);
bool privateSocket(const struct stat& status, uid_t uid);

// Whether the process at the other end of the connected socket `fd` runs
// as this user.
bool peerIsThisUser(int fd);

// The request's frame: a length, then that many bytes of JSON.
constexpr std::size_t kMaxRequest = std::size_t(4) << 20;

}  // namespace cli::channel

namespace cli {

// When album serve holds the album `file` names: the command line `args`
// sent to it, run there with this process's folder and outputs, and the
// exit status it ended with. Nothing when no server of this user holds
// it, and the command runs here as usual.
std::optional<int> forwardToServer(const std::string& file, const std::vector<std::string>& args);

}  // namespace cli
