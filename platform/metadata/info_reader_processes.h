// Reading pictures' information in worker processes: what readPictureInfos
// does underneath, open to tests. A worker reports on a pipe, as a stream of
// messages: "claimed picture i" before it reads picture i, then "picture i
// says ...". A worker that dies between the two leaves exactly picture i
// unread, and the parent marks it damaged.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/metadata/picture_info.h"

namespace picture_workers {

// Fewer paths than this are read by threads: starting processes costs more
// than it gains.
constexpr std::size_t kFewestPathsForProcesses = 256;
// The most worker processes one call starts at once.
constexpr int kMostProcesses = 16;
// A worker that dies on a picture is replaced this many times in one call
// at most; when every worker is gone, the parent reads the rest itself.
constexpr int kMostReplacements = 16;
// The largest message a worker may send: the texts at their bounds and the
// fields around them. A longer one is taken for damage in the stream.
constexpr std::size_t kMostMessageBytes = 3 * kMostTextBytes;

// How a picture is read: readPictureInfo, or a stand-in in tests.
using TReadOne = int (*)(const char* path, TPictureInfo& info);

// Appends the message "claimed picture `index`" to `out`.
void appendClaim(std::string& out, std::uint64_t index);
// Appends the message "picture `index` says `info`" to `out`. Texts past
// their bounds (picture_info.h) are cut, as readPictureInfo cuts them.
void appendInfo(std::string& out, std::uint64_t index, const TPictureInfo& info);

enum class TDecoded {
    Claim,       // `index` claimed
    Info,        // `index` and `info` read
    Unreadable,  // an info message whose fields do not hold together:
                 // `index` read, `info` empty and damaged
    Incomplete,  // `data` ends before the message does
    Corrupt,     // no message: the stream cannot be read further
};

// The message at the start of `data`; `used` is its length in bytes when it
// is a Claim, an Info or Unreadable. Checks every length against what is left and
// against the bounds above; never reads past `data`, never allocates more
// than the message's own bounded size.
TDecoded decodeMessage(std::string_view data, std::uint64_t& index, TPictureInfo& info,
                       std::size_t& used);

// Reads `paths` into `infos` (sized as `paths`) in `processes` worker
// processes that call `read`, as readPictureInfos does above its
// threshold. False when no worker could be started (nothing read then).
// `started`, when given, gets the pid of every worker started; all of them
// are reaped before the call returns.
bool readInProcesses(const std::vector<std::string>& paths, std::vector<TPictureInfo>& infos,
                     int processes, const std::atomic<bool>* cancel, TReadOne read,
                     std::vector<pid_t>* started = nullptr);

}  // namespace picture_workers
