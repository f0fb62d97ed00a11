#include "platform/metadata/info_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <thread>

#include "platform/metadata/info_reader_processes.h"

namespace picture_workers {

namespace {

// The messages of a worker's stream, in the byte order of the machine (both
// ends are the same program):
//   claim: 'C', index (8 bytes)
//   info:  'I', index (8 bytes), body length (4 bytes), body:
//          taken source, flags (1 parsed, 2 damaged), orientation (a byte
//          each), width, height (4 bytes each), then the date taken, title
//          and description (each a 4-byte length and its bytes), the
//          number of keywords (4 bytes) and each keyword as a text.
constexpr char kClaimTag = 'C';
constexpr char kInfoTag = 'I';
constexpr std::size_t kTagAndIndex = 1 + 8;
constexpr std::size_t kInfoHead = kTagAndIndex + 4;
constexpr unsigned kParsedFlag = 1;
constexpr unsigned kDamagedFlag = 2;
// "YYYY-MM-DD HH:MM:SS", with room.
constexpr std::size_t kMostTakenBytes = 32;

void putBytes(std::string& out, const void* bytes, std::size_t size) {
    out.append(static_cast<const char*>(bytes), size);
}

void put32(std::string& out, std::uint32_t value) {
    putBytes(out, &value, sizeof value);
}

// `text`, cut at a character's start to at most `most` bytes.
void putText(std::string& out, const std::string& text, std::size_t most) {
    std::size_t size = text.size();
    if (size > most) {
        size = most;
        while (size > 0 && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80) --size;
    }
    put32(out, std::uint32_t(size));
    out.append(text, 0, size);
}

// Reads fields off the front of a message body, never past its end.
struct Cursor {
    std::string_view rest;
    bool ok = true;

    bool take(void* into, std::size_t size) {
        if (!ok || rest.size() < size) return ok = false;
        std::memcpy(into, rest.data(), size);
        rest.remove_prefix(size);
        return true;
    }
    std::uint32_t u32() {
        std::uint32_t value = 0;
        take(&value, sizeof value);
        return value;
    }
    std::uint8_t u8() {
        std::uint8_t value = 0;
        take(&value, sizeof value);
        return value;
    }
    bool text(std::string& into, std::size_t most) {
        const std::uint32_t size = u32();
        if (!ok || size > most || size > rest.size()) return ok = false;
        into.assign(rest.data(), size);
        rest.remove_prefix(size);
        return true;
    }
};

bool decodeBody(std::string_view body, TPictureInfo& info) {
    Cursor in{body};
    const std::uint8_t source = in.u8();
    const std::uint8_t flags = in.u8();
    const std::uint8_t orientation = in.u8();
    const auto width = std::int32_t(in.u32());
    const auto height = std::int32_t(in.u32());
    if (!in.ok || source > std::uint8_t(TTakenSource::FileTime) ||
        (flags & ~(kParsedFlag | kDamagedFlag)) != 0 || orientation > 8 || width < 0 || height < 0)
        return false;
    info.takenSource = TTakenSource(source);
    info.parsed = (flags & kParsedFlag) != 0;
    info.damaged = (flags & kDamagedFlag) != 0;
    info.orientation = orientation;
    info.width = width;
    info.height = height;
    if (!in.text(info.taken, kMostTakenBytes) || !in.text(info.title, kMostTextBytes) ||
        !in.text(info.description, kMostTextBytes))
        return false;
    const std::uint32_t count = in.u32();
    if (!in.ok || count > kMostKeywordBytes) return false;
    std::size_t bytes = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string word;
        if (!in.text(word, kMostKeywordBytes - bytes)) return false;
        bytes += word.size();
        info.keywords.push_back(std::move(word));
    }
    return in.rest.empty();
}

}  // namespace

void appendClaim(std::string& out, std::uint64_t index) {
    out.push_back(kClaimTag);
    putBytes(out, &index, sizeof index);
}

void appendInfo(std::string& out, std::uint64_t index, const TPictureInfo& info) {
    out.push_back(kInfoTag);
    putBytes(out, &index, sizeof index);
    const std::size_t lengthAt = out.size();
    put32(out, 0);
    out.push_back(char(std::uint8_t(info.takenSource)));
    out.push_back(char((info.parsed ? kParsedFlag : 0) | (info.damaged ? kDamagedFlag : 0)));
    out.push_back(char(info.orientation >= 0 && info.orientation <= 8 ? info.orientation : 0));
    put32(out, std::uint32_t(info.width > 0 ? info.width : 0));
    put32(out, std::uint32_t(info.height > 0 ? info.height : 0));
    putText(out, info.taken, kMostTakenBytes);
    putText(out, info.title, kMostTextBytes);
    putText(out, info.description, kMostTextBytes);
    std::uint32_t count = 0;
    std::size_t bytes = 0;
    const std::size_t countAt = out.size();
    put32(out, 0);
    for (const std::string& word : info.keywords) {
        if (bytes + word.size() > kMostKeywordBytes || count == kMostKeywordBytes) break;
        bytes += word.size();
        putText(out, word, kMostKeywordBytes);
        ++count;
    }
    std::memcpy(out.data() + countAt, &count, sizeof count);
    const auto body = std::uint32_t(out.size() - lengthAt - 4);
    std::memcpy(out.data() + lengthAt, &body, sizeof body);
}

TDecoded decodeMessage(std::string_view data, std::uint64_t& index, TPictureInfo& info,
                       std::size_t& used) {
    if (data.empty()) return TDecoded::Incomplete;
    if (data[0] != kClaimTag && data[0] != kInfoTag) return TDecoded::Corrupt;
    if (data.size() < kTagAndIndex) return TDecoded::Incomplete;
    std::memcpy(&index, data.data() + 1, sizeof index);
    if (data[0] == kClaimTag) {
        used = kTagAndIndex;
        return TDecoded::Claim;
    }
    if (data.size() < kInfoHead) return TDecoded::Incomplete;
    std::uint32_t body = 0;
    std::memcpy(&body, data.data() + kTagAndIndex, sizeof body);
    if (body > kMostMessageBytes - kInfoHead) return TDecoded::Corrupt;
    if (data.size() - kInfoHead < body) return TDecoded::Incomplete;
    used = kInfoHead + body;
    info = TPictureInfo{};
    if (decodeBody(data.substr(kInfoHead, body), info)) return TDecoded::Info;
    info = TPictureInfo{};
    info.damaged = true;
    return TDecoded::Unreadable;
}

namespace {

using TCounter = std::atomic<std::uint64_t>;
// Shared between processes through a mapping: it must hold no lock.
static_assert(TCounter::is_always_lock_free);

constexpr int kPollMilliseconds = 50;
constexpr std::size_t kReadChunk = 64 * 1024;

bool isCancelled(const std::atomic<bool>* cancel) {
    return cancel != nullptr && cancel->load(std::memory_order_relaxed);
}

void readInThreads(const std::vector<std::string>& paths, std::vector<TPictureInfo>& infos,
                   int threads, const std::atomic<bool>* cancel, TCounter& next, TReadOne readOne) {
    if (std::size_t(threads) > paths.size()) threads = int(paths.size());
    auto work = [&] {
        for (;;) {
            if (isCancelled(cancel)) return;
            const std::uint64_t at = next.fetch_add(1, std::memory_order_relaxed);
            if (at >= paths.size()) return;
            readOne(paths[at].c_str(), infos[at]);
        }
    };
    std::vector<std::thread> pool;
    pool.reserve(std::size_t(threads > 1 ? threads - 1 : 0));
    for (int i = 1; i < threads; ++i) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();
}

// A picture whose reading killed its worker, or whose report came back
// unreadable: damaged, with the date its file's time gives.
void markDamaged(const std::string& path, TPictureInfo& info) {
    readPictureFileTime(path.c_str(), info);
    info.damaged = true;
}

bool writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;  // EPIPE: the parent is gone
        done += std::size_t(n);
    }
    return true;
}

struct Worker {
    pid_t pid = -1;
    int fd = -1;          // the read end of its pipe
    std::string pending;  // bytes received that are no whole message yet
    std::optional<std::uint64_t> claimed;
};

// A worker's whole life: claim, report the claim, read, report what was
// read; then _exit, so that nothing of the host's (static destructors,
// atexit handlers, buffered output) runs twice.
[[noreturn]] void workerMain(int fd, const std::vector<std::string>& paths, TCounter& next,
                             TReadOne readOne, pid_t parent) {
    // Only the parent stops a worker (SIGKILL), and a write to a parent gone
    // fails with EPIPE instead of killing.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (int number : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) ::sigaction(number, &ignore, nullptr);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(1);
    // No descriptor of the host's is held open by a worker but its pipe and
    // the standard three, which it never uses. Best effort: a kernel without
    // close_range leaves them, and they go when the worker ends.
    if (fd > 3) ::close_range(3, unsigned(fd - 1), 0);
    ::close_range(unsigned(fd + 1), ~0U, 0);
    std::string out;
    for (;;) {
        const std::uint64_t at = next.fetch_add(1, std::memory_order_relaxed);
        if (at >= paths.size()) break;
        appendClaim(out, at);
        if (!writeAll(fd, out)) ::_exit(1);
        out.clear();
        TPictureInfo info;
        readOne(paths[at].c_str(), info);
        appendInfo(out, at, info);
    }
    ::_exit(writeAll(fd, out) ? 0 : 1);
}

bool startWorker(Worker& worker, const std::vector<Worker>& all,
                 const std::vector<std::string>& paths, TCounter& next, TReadOne readOne,
                 std::vector<pid_t>* started) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return false;
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        return false;
    }
    if (pid == 0) {
        ::close(ends[0]);
        // The other workers' pipes: a worker holding one would keep its
        // end of file from the parent.
        for (const Worker& other : all)
            if (other.fd >= 0) ::close(other.fd);
        workerMain(ends[1], paths, next, readOne, parent);
    }
    ::close(ends[1]);
    worker = Worker{};
    worker.pid = pid;
    worker.fd = ends[0];
    if (started != nullptr) started->push_back(pid);
    return true;
}

// Closes the worker's pipe and reaps it (killed first when `kill`). Its
// claimed picture, if any, is marked damaged when `markClaim`. True when it
// ended on a picture.
bool endWorker(Worker& worker, bool kill, bool markClaim, const std::vector<std::string>& paths,
               std::vector<TPictureInfo>& infos) {
    if (kill) ::kill(worker.pid, SIGKILL);
    ::close(worker.fd);
    int status = 0;
    while (::waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
    }
    const bool diedOnPicture = worker.claimed.has_value();
    if (diedOnPicture && markClaim) markDamaged(paths[*worker.claimed], infos[*worker.claimed]);
    worker = Worker{};
    return diedOnPicture;
}

// Takes the whole messages the worker has sent; false when its stream
// breaks the rules (the worker is then ended).
bool takeMessages(Worker& worker, const std::vector<std::string>& paths,
                  std::vector<TPictureInfo>& infos) {
    std::size_t at = 0;
    bool ok = true;
    for (;;) {
        std::uint64_t index = 0;
        std::size_t used = 0;
        TPictureInfo info;
        const TDecoded got =
            decodeMessage(std::string_view(worker.pending).substr(at), index, info, used);
        if (got == TDecoded::Incomplete) break;
        if (got == TDecoded::Corrupt || index >= paths.size()) {
            ok = false;
            break;
        }
        if (got == TDecoded::Claim) {
            if (worker.claimed) {
                ok = false;
                break;
            }
            worker.claimed = index;
        } else {
            if (worker.claimed != index) {
                ok = false;
                break;
            }
            worker.claimed.reset();
            if (got == TDecoded::Unreadable) {
                markDamaged(paths[index], infos[index]);
            } else {
                infos[index] = std::move(info);
            }
        }
        at += used;
    }
    worker.pending.erase(0, at);
    return ok;
}

}  // namespace

bool readInProcesses(const std::vector<std::string>& paths, std::vector<TPictureInfo>& infos,
                     int processes, const std::atomic<bool>* cancel, TReadOne readOne,
                     std::vector<pid_t>* started) {
    if (processes < 1) processes = 1;
    if (processes > kMostProcesses) processes = kMostProcesses;
    void* shared = ::mmap(nullptr, sizeof(TCounter), PROT_READ | PROT_WRITE,
                          MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) return false;
    TCounter& next = *new (shared) TCounter(0);
    std::vector<Worker> workers(static_cast<std::size_t>(processes));
    int live = 0;
    for (Worker& worker : workers) {
        if (!startWorker(worker, workers, paths, next, readOne, started)) break;
        ++live;
    }
    if (live == 0) {
        ::munmap(shared, sizeof(TCounter));
        return false;
    }
    int replacements = 0;
    bool cancelled = false;
    std::vector<pollfd> polled;
    std::vector<Worker*> polledWorker;
    std::string chunk(kReadChunk, '\0');
    while (live > 0) {
        if (isCancelled(cancel)) {
            cancelled = true;
            break;
        }
        polled.clear();
        polledWorker.clear();
        for (Worker& worker : workers) {
            if (worker.fd < 0) continue;
            polled.push_back(pollfd{worker.fd, POLLIN, 0});
            polledWorker.push_back(&worker);
        }
        const int ready = ::poll(polled.data(), nfds_t(polled.size()), kPollMilliseconds);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) break;  // the workers left are ended below
        for (std::size_t i = 0; i < polled.size(); ++i) {
            if (polled[i].revents == 0) continue;
            Worker& worker = *polledWorker[i];
            const ssize_t n = ::read(worker.fd, chunk.data(), chunk.size());
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            bool ended = n <= 0;
            bool killed = false;
            if (!ended) {
                worker.pending.append(chunk.data(), std::size_t(n));
                killed = ended = !takeMessages(worker, paths, infos);
            }
            if (!ended) continue;
            --live;
            const bool diedOnPicture = endWorker(worker, killed, true, paths, infos);
            if (diedOnPicture && replacements < kMostReplacements && !isCancelled(cancel) &&
                next.load() < paths.size() &&
                startWorker(worker, workers, paths, next, readOne, started)) {
                ++replacements;
                ++live;
            }
        }
    }
    // Cancelled (what the workers were reading stays empty) or poll failed.
    for (Worker& worker : workers)
        if (worker.fd >= 0) endWorker(worker, true, !cancelled, paths, infos);
    // Every worker is gone with pictures left: read here.
    if (!cancelled) readInThreads(paths, infos, processes, cancel, next, readOne);
    ::munmap(shared, sizeof(TCounter));
    return true;
}

}  // namespace picture_workers

int pictureReaderThreads() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int cores = CPU_COUNT(&set);
        if (cores > 0) return cores;
    }
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware > 0 ? int(hardware) : 1;
}

std::vector<TPictureInfo> readPictureInfos(const std::vector<std::string>& paths, int threads,
                                           const std::atomic<bool>* cancel,
                                           TPictureReaders readers) {
    using namespace picture_workers;
    std::vector<TPictureInfo> infos(paths.size());
    if (paths.empty() || isCancelled(cancel)) return infos;
    int processes = pictureReaderThreads();
    if (threads > 0 && threads < processes) processes = threads;
    if (processes > kMostProcesses) processes = kMostProcesses;
    if (readers == TPictureReaders::ProcessesOrThreads && processes > 1 &&
        paths.size() >= kFewestPathsForProcesses &&
        readInProcesses(paths, infos, processes, cancel, readPictureInfo))
        return infos;
    TCounter next{0};
    readInThreads(paths, infos, threads > 0 ? threads : 2 * pictureReaderThreads(), cancel, next,
                  readPictureInfo);
    return infos;
}
