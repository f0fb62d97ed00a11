// Reading pictures' information in worker processes: what readPictureInfos
// does underneath, open to tests. A worker is the program album-info-worker
// (info_worker_main.cpp), started with posix_spawn: nothing of the host runs
// in it, so a host's threads and their locks cannot hang it.
//
// The parent writes requests to the worker's standard input: "read picture
// i, at this path". The worker answers on its standard output, as a stream
// of messages: "hello" with the format's version when it starts, "claimed
// picture i" before it reads picture i, then "picture i says ...". It takes
// the requests in the order sent. A worker that dies between a claim and
// its answer leaves exactly picture i unread, and the parent marks it
// damaged; the requests it had not claimed go to the other workers. So does
// a worker over the time limit below, killed.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <climits>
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
// The longest path a request carries: what open() takes. A longer one
// cannot be opened, and the parent reads it (to nothing) itself.
constexpr std::size_t kMostPathBytes = PATH_MAX;
// Requests a worker is given ahead of its answers, so that it never waits
// for the parent between pictures; few, so that the last pictures of a list
// are shared out evenly.
constexpr std::size_t kRequestsAhead = 16;
// The longest a worker may take over one picture, or go without a word
// while it owes answers (a stopped worker): then it is killed and
// replaced, and the picture it was reading is taken without metadata
// (TPictureInfo::timedOut). Reading a picture takes milliseconds.
constexpr std::chrono::milliseconds kPictureTimeLimit{10000};
// Changes whenever a message changes; a worker of another version is not
// used.
constexpr std::uint64_t kFormatVersion = 3;

// How a picture is read: readPictureInfo, or a stand-in in tests.
using TReadOne = int (*)(const char* path, TPictureInfo& info);

// Appends the message "hello, format kFormatVersion" to `out`.
void appendHello(std::string& out);
// Appends the message "claimed picture `index`" to `out`.
void appendClaim(std::string& out, std::uint64_t index);
// Appends the message "picture `index` says `info`" to `out`. Texts past
// their bounds (picture_info.h) are cut, as readPictureInfo cuts them.
void appendInfo(std::string& out, std::uint64_t index, const TPictureInfo& info);
// Appends the request "read picture `index` at `path`" to `out`; false (and
// nothing appended) when the path is longer than kMostPathBytes.
bool appendRequest(std::string& out, std::uint64_t index, std::string_view path);

enum class TDecoded {
    Hello,       // a worker of this format
    Claim,       // `index` claimed
    Info,        // `index` and `info` read
    Unreadable,  // an info message whose fields do not hold together:
                 // `index` read, `info` empty and damaged
    Request,     // `index` and `path` read
    Incomplete,  // `data` ends before the message does
    Corrupt,     // no message: the stream cannot be read further
};

// The worker's message at the start of `data`; `used` is its length in
// bytes when it is a Hello, a Claim, an Info or Unreadable. A hello of
// another version is Corrupt. Checks every length against what is left and
// against the bounds above; never reads past `data`, never allocates more
// than the message's own bounded size.
TDecoded decodeMessage(std::string_view data, std::uint64_t& index, TPictureInfo& info,
                       std::size_t& used);
// The parent's request at the start of `data`: Request (with `used`),
// Incomplete or Corrupt, checked as decodeMessage checks.
TDecoded decodeRequest(std::string_view data, std::uint64_t& index, std::string& path,
                       std::size_t& used);

// The worker's side: says hello on `out`, then answers the requests read
// from `in` with `read`, until `in` ends. 0 when it ended between two
// requests; 1 when a request was damaged or cut, or `out` was closed.
int serveRequests(int in, int out, TReadOne read);

// The program a worker runs: `path`, given the parent's pid and then
// `arguments` (tests start stand-ins that fail on purpose).
struct TWorkerProgram {
    std::string path;
    std::vector<std::string> arguments;
    std::chrono::milliseconds timeLimit = kPictureTimeLimit;
};

// Reads `paths` into `infos` (sized as `paths`) in `processes` workers
// running `program`, as readPictureInfos does above its threshold. False
// when no worker could be started or none said hello (nothing read then).
// `started`, when given, gets the pid of every worker started; all of them
// are reaped before the call returns.
bool readInProcesses(const std::vector<std::string>& paths, std::vector<TPictureInfo>& infos,
                     int processes, const std::atomic<bool>* cancel, const TWorkerProgram& program,
                     std::vector<pid_t>* started = nullptr);

}  // namespace picture_workers
