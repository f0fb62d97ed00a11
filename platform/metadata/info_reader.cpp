#include "platform/metadata/info_reader.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/metadata/info_reader_processes.h"

// Where `make install` puts the worker program, and the same from the
// folder the library is installed in (which still holds when the install
// is given another prefix); the build sets both.
#ifndef ALBUM_INFO_WORKER_INSTALLED
#define ALBUM_INFO_WORKER_INSTALLED ""
#endif
#ifndef ALBUM_INFO_WORKER_FROM_LIBRARY
#define ALBUM_INFO_WORKER_FROM_LIBRARY ""
#endif

namespace picture_workers {

namespace {

constexpr int kPollMilliseconds = 50;
constexpr std::size_t kReadChunk = 64 * 1024;
// A worker that has not said hello by then is no worker of ours (or the
// machine is too loaded for workers to pay).
constexpr auto kLongestHelloWait = std::chrono::seconds(10);

bool isCancelled(const std::atomic<bool>* cancel) {
    return cancel != nullptr && cancel->load(std::memory_order_relaxed);
}

// Reads the pictures `order[0..count)` (or the first `count` when `order`
// is null) on `threads` threads.
void readInThreads(const std::vector<std::string>& paths, std::vector<TPictureInfo>& infos,
                   std::size_t count, const std::uint64_t* order, int threads,
                   const std::atomic<bool>* cancel, TReadOne readOne) {
    if (std::size_t(threads) > count) threads = int(count);
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (;;) {
            if (isCancelled(cancel)) return;
            const std::size_t at = next.fetch_add(1, std::memory_order_relaxed);
            if (at >= count) return;
            const std::size_t index = order != nullptr ? std::size_t(order[at]) : at;
            readOne(paths[index].c_str(), infos[index]);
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

// The pictures not yet given to a worker: those never given, and those a
// worker that ended had been given but not answered.
struct Work {
    const std::vector<std::string>& paths;
    std::uint64_t next = 0;
    std::vector<std::uint64_t> returned;

    bool empty() const { return returned.empty() && next >= paths.size(); }
    std::uint64_t take() {
        if (returned.empty()) return next++;
        const std::uint64_t index = returned.back();
        returned.pop_back();
        return index;
    }
};

struct Worker {
    pid_t pid = -1;
    int answers = -1;   // the read end of its standard output; -1: no worker
    int requests = -1;  // the write end of its standard input; -1 once closed
    std::chrono::steady_clock::time_point startedAt;
    // Its last word, or when it was given work owing none: the time limit
    // counts from there.
    std::chrono::steady_clock::time_point heardAt;
    bool greeted = false;
    bool claimed = false;            // it is reading sent.front()
    std::deque<std::uint64_t> sent;  // requested and not answered, in order
    std::string toSend;              // requests not yet written
    std::string received;            // bytes that are no whole message yet
};

// Writes to a worker that died raise SIGPIPE in the writing thread. It is
// held back in this thread while the workers run (the write fails with
// EPIPE instead), and the one raised here is taken before it is let through.
class HoldBackSigpipe {
public:
    HoldBackSigpipe() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        ::pthread_sigmask(SIG_BLOCK, &pipe_, &before_);
        sigset_t pending;
        sigpending(&pending);
        pendingBefore_ = sigismember(&pending, SIGPIPE) == 1;
    }
    ~HoldBackSigpipe() {
        sigset_t pending;
        if (!pendingBefore_ && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
            const timespec now{0, 0};
            while (::sigtimedwait(&pipe_, nullptr, &now) < 0 && errno == EINTR) {
            }
        }
        ::pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    }
    HoldBackSigpipe(const HoldBackSigpipe&) = delete;
    HoldBackSigpipe& operator=(const HoldBackSigpipe&) = delete;

private:
    sigset_t pipe_;
    sigset_t before_;
    bool pendingBefore_ = false;
};

// What every worker of one call is started with.
struct Launch {
    std::vector<std::string> words;  // the program, the parent's pid, its arguments
    std::vector<char*> argv;
    std::string zone;  // the time zone gives the file times' dates
    std::vector<char*> envp;

    explicit Launch(const TWorkerProgram& program) {
        words.push_back(program.path);
        words.push_back(std::to_string(::getpid()));
        words.insert(words.end(), program.arguments.begin(), program.arguments.end());
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        // Nothing else of the environment: it may hold a host's secrets,
        // and the worker needs none of it.
        if (const char* tz = std::getenv("TZ"); tz != nullptr) {
            zone = std::string("TZ=") + tz;
            envp.push_back(zone.data());
        }
        envp.push_back(nullptr);
    }
};

// `fd` kept off 0, 1 and 2, which the worker's dup2 would overwrite when
// the host has closed its standard descriptors.
bool aboveStandard(int& fd) {
    if (fd > STDERR_FILENO) return true;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    ::close(fd);
    fd = moved;
    return moved >= 0;
}

void closeAll(std::initializer_list<int> fds) {
    for (int fd : fds)
        if (fd >= 0) ::close(fd);
}

// Starts a worker with posix_spawn: the child only executes the program,
// so no lock a host's thread holds, no atfork handler and no state of the
// host comes into it. Its standard input and output are pipes to this
// process (close-on-exec here, so that no other child holds them), its
// standard error is /dev/null, and it holds no other descriptor. Every
// signal is blocked and at its default until the program ignores the ones
// it ignores.
bool startWorker(Worker& worker, const Launch& launch, std::vector<pid_t>* started) {
    int in[2];  // its requests
    if (::pipe2(in, O_CLOEXEC) != 0) return false;
    int out[2];  // its answers
    if (::pipe2(out, O_CLOEXEC) != 0) {
        closeAll({in[0], in[1]});
        return false;
    }
    if (!aboveStandard(in[0]) || !aboveStandard(in[1]) || !aboveStandard(out[0]) ||
        !aboveStandard(out[1]) || ::fcntl(in[1], F_SETFL, O_NONBLOCK) != 0) {
        closeAll({in[0], in[1], out[0], out[1]});
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // The host's descriptors that are not close-on-exec.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
#endif
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &all);
    sigset_t defaults = all;
    sigdelset(&defaults, SIGKILL);
    sigdelset(&defaults, SIGSTOP);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, launch.argv[0], &actions, &attributes,
                                     launch.argv.data(), launch.envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    closeAll({in[0], out[1]});
    if (failed != 0) {
        closeAll({in[1], out[0]});
        return false;
    }
    worker = Worker{};
    worker.pid = pid;
    worker.answers = out[0];
    worker.requests = in[1];
    worker.startedAt = worker.heardAt = std::chrono::steady_clock::now();
    if (started != nullptr) started->push_back(pid);
    return true;
}

void closeRequests(Worker& worker) {
    if (worker.requests >= 0) ::close(worker.requests);
    worker.requests = -1;
    worker.toSend.clear();
}

// Writes what the worker's pipe takes now of its requests.
void sendRequests(Worker& worker) {
    std::size_t done = 0;
    while (done < worker.toSend.size()) {
        const ssize_t n =
            ::write(worker.requests, worker.toSend.data() + done, worker.toSend.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) break;
        if (n <= 0) {
            // EPIPE: it is gone, which its answers' end of file tells.
            closeRequests(worker);
            return;
        }
        done += std::size_t(n);
    }
    worker.toSend.erase(0, done);
}

// Asks the worker for the next picture of `work`.
void giveRequest(Worker& worker, Work& work, std::vector<TPictureInfo>& infos) {
    const std::uint64_t index = work.take();
    // The worker sees the path as readPictureInfo does: up to a NUL.
    if (!appendRequest(worker.toSend, index, work.paths[index].c_str())) {
        // Too long to open: what readPictureInfo gives for it.
        infos[index] = TPictureInfo{};
        return;
    }
    worker.sent.push_back(index);
}

// Tops up the worker's requests to kRequestsAhead once half of them are
// answered (a write for every picture would cost the parent more than the
// pictures without metadata cost the workers); with nothing left to give
// and nothing it still owes, closes its input, which ends it.
void giveWork(Worker& worker, Work& work, std::vector<TPictureInfo>& infos) {
    if (worker.requests < 0) return;
    if (worker.sent.empty()) worker.heardAt = std::chrono::steady_clock::now();
    if (worker.sent.size() <= kRequestsAhead / 2) {
        while (worker.sent.size() < kRequestsAhead && !work.empty())
            giveRequest(worker, work, infos);
    }
    if (worker.sent.empty()) {
        closeRequests(worker);
        return;
    }
    if (!worker.toSend.empty()) sendRequests(worker);
}

// Kills and reaps the worker (it has ended already unless its stream broke
// the rules or the call is cancelled; a worker that closed its output and
// lives on must not hang the call). Its claimed picture is marked damaged
// when `markClaim`; what it was given besides goes back to `work`. True
// when it ended on a picture.
bool endWorker(Worker& worker, bool markClaim, Work& work, std::vector<TPictureInfo>& infos) {
    ::kill(worker.pid, SIGKILL);
    closeAll({worker.answers, worker.requests});
    int status = 0;
    while (::waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
    }
    const bool diedOnPicture = worker.claimed;
    if (worker.claimed) {
        const std::uint64_t index = worker.sent.front();
        worker.sent.pop_front();
        if (markClaim) markDamaged(work.paths[index], infos[index]);
    }
    work.returned.insert(work.returned.end(), worker.sent.rbegin(), worker.sent.rend());
    worker = Worker{};
    return diedOnPicture;
}

// Takes the whole messages the worker has sent; false when its stream
// breaks the rules.
bool takeMessages(Worker& worker, const std::vector<std::string>& paths,
                  std::vector<TPictureInfo>& infos) {
    std::size_t at = 0;
    bool ok = true;
    while (ok) {
        std::uint64_t index = 0;
        std::size_t used = 0;
        TPictureInfo info;
        const TDecoded got =
            decodeMessage(std::string_view(worker.received).substr(at), index, info, used);
        if (got == TDecoded::Incomplete) break;
        if (got == TDecoded::Corrupt || (got == TDecoded::Hello) == worker.greeted) {
            ok = false;
        } else if (got == TDecoded::Hello) {
            worker.greeted = true;
        } else if (worker.sent.empty() || worker.sent.front() != index ||
                   worker.claimed != (got != TDecoded::Claim)) {
            // Answers come in the order asked, each after its claim.
            ok = false;
        } else if (got == TDecoded::Claim) {
            worker.claimed = true;
        } else {
            worker.claimed = false;
            worker.sent.pop_front();
            if (got == TDecoded::Unreadable) {
                markDamaged(paths[index], infos[index]);
            } else {
                infos[index] = std::move(info);
            }
        }
        if (ok) at += used;
    }
    if (at > 0) worker.heardAt = std::chrono::steady_clock::now();
    worker.received.erase(0, at);
    return ok;
}

}  // namespace

bool readInProcesses(const std::vector<std::string>& paths, std::vector<TPictureInfo>& infos,
                     int processes, const std::atomic<bool>* cancel, const TWorkerProgram& program,
                     std::vector<pid_t>* started) {
    if (processes < 1) processes = 1;
    if (processes > kMostProcesses) processes = kMostProcesses;
    const HoldBackSigpipe holdBack;
    const Launch launch(program);
    Work work{paths, 0, {}};
    std::vector<Worker> workers(static_cast<std::size_t>(processes));
    int live = 0;
    for (Worker& worker : workers) {
        if (!startWorker(worker, launch, started)) break;
        ++live;
    }
    if (live == 0) return false;
    int replacements = 0;
    bool cancelled = false;
    bool greeted = false;
    struct Polled {
        Worker* worker;
        pid_t pid;  // the worker it was, which an answer may end and replace
        bool answers;
    };
    std::vector<pollfd> polled;
    std::vector<Polled> polledWorker;
    std::string chunk(kReadChunk, '\0');
    while (live > 0) {
        if (isCancelled(cancel)) {
            cancelled = true;
            break;
        }
        polled.clear();
        polledWorker.clear();
        const auto now = std::chrono::steady_clock::now();
        for (Worker& worker : workers) {
            if (worker.answers < 0) continue;
            if (!worker.greeted && now - worker.startedAt > kLongestHelloWait) {
                endWorker(worker, true, work, infos);
                --live;
                continue;
            }
            if (worker.greeted && !worker.sent.empty() &&
                now - worker.heardAt > program.timeLimit) {
                // Hung on a picture, or stopped: the picture it claimed is
                // taken without metadata, and another worker takes the rest.
                const bool onPicture = worker.claimed;
                const std::uint64_t index = onPicture ? worker.sent.front() : 0;
                endWorker(worker, true, work, infos);
                if (onPicture) infos[index].timedOut = true;
                --live;
                if (replacements < kMostReplacements && !isCancelled(cancel) && !work.empty() &&
                    startWorker(worker, launch, started)) {
                    ++replacements;
                    ++live;
                } else {
                    continue;
                }
            }
            giveWork(worker, work, infos);
            polled.push_back(pollfd{worker.answers, POLLIN, 0});
            polledWorker.push_back({&worker, worker.pid, true});
            if (!worker.toSend.empty()) {
                polled.push_back(pollfd{worker.requests, POLLOUT, 0});
                polledWorker.push_back({&worker, worker.pid, false});
            }
        }
        if (polled.empty()) continue;
        const int ready = ::poll(polled.data(), nfds_t(polled.size()), kPollMilliseconds);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) break;  // the workers left are ended below
        for (std::size_t i = 0; i < polled.size(); ++i) {
            Worker& worker = *polledWorker[i].worker;
            if (polled[i].revents == 0 || worker.pid != polledWorker[i].pid) continue;
            if (!polledWorker[i].answers) {
                if (worker.requests >= 0) sendRequests(worker);
                continue;
            }
            const ssize_t n = ::read(worker.answers, chunk.data(), chunk.size());
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n > 0) {
                worker.received.append(chunk.data(), std::size_t(n));
                const bool ok = takeMessages(worker, paths, infos);
                greeted |= worker.greeted;
                if (ok) continue;
            }
            --live;
            const bool diedOnPicture = endWorker(worker, true, work, infos);
            if (diedOnPicture && replacements < kMostReplacements && !isCancelled(cancel) &&
                !work.empty() && startWorker(worker, launch, started)) {
                ++replacements;
                ++live;
            }
        }
    }
    // Cancelled (what the workers were reading stays empty) or poll failed.
    for (Worker& worker : workers)
        if (worker.answers >= 0) endWorker(worker, !cancelled, work, infos);
    if (cancelled) return true;
    // No worker of ours ran: nothing was read.
    if (!greeted) return false;
    // Every worker is gone with pictures left: read here.
    std::vector<std::uint64_t> left = std::move(work.returned);
    for (std::uint64_t index = work.next; index < paths.size(); ++index) left.push_back(index);
    readInThreads(paths, infos, left.size(), left.data(), processes, cancel, readPictureInfo);
    return true;
}

}  // namespace picture_workers

namespace {

std::mutex chosenWorkerLock;
std::optional<std::string> chosenWorker;

bool isProgram(const std::string& path) {
    struct stat held;
    return !path.empty() && ::stat(path.c_str(), &held) == 0 && S_ISREG(held.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// `name` in the folder of the file `file`, when `file` is a full path.
std::string inFolderOf(const std::string& file, const std::string& name) {
    const std::size_t slash = file.rfind('/');
    if (file.empty() || file[0] != '/' || name.empty() || slash == std::string::npos) return {};
    return file.substr(0, slash + 1) + name;
}

std::string runningProgram() {
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    return length > 0 ? std::string(self, std::size_t(length)) : std::string();
}

// The file this code was loaded from: the shared library, or the program
// the static library is linked into.
std::string thisLibrary() {
    Dl_info where{};
    if (::dladdr(reinterpret_cast<void*>(&pictureInfoWorker), &where) == 0 ||
        where.dli_fname == nullptr)
        return {};
    return where.dli_fname;
}

}  // namespace

void setPictureInfoWorker(const char* path) {
    const std::lock_guard<std::mutex> hold(chosenWorkerLock);
    if (path == nullptr) {
        chosenWorker.reset();
    } else {
        chosenWorker = path;
    }
}

std::string pictureInfoWorker() {
    {
        const std::lock_guard<std::mutex> hold(chosenWorkerLock);
        if (chosenWorker) return *chosenWorker;
    }
    if (const char* named = std::getenv("ALBUM_INFO_WORKER"); named != nullptr && *named != '\0')
        return named;
    // Beside the running program first: the build tree, where hosts are
    // built with the worker, before an installed worker of another build.
    for (const std::string& candidate : {inFolderOf(runningProgram(), "album-info-worker"),
                                         inFolderOf(thisLibrary(), ALBUM_INFO_WORKER_FROM_LIBRARY),
                                         std::string(ALBUM_INFO_WORKER_INSTALLED)})
        if (isProgram(candidate)) return candidate;
    return {};
}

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
        paths.size() >= kFewestPathsForProcesses) {
        const std::string program = pictureInfoWorker();
        if (!program.empty() && readInProcesses(paths, infos, processes, cancel, {program, {}}))
            return infos;
    }
    readInThreads(paths, infos, paths.size(), nullptr,
                  threads > 0 ? threads : 2 * pictureReaderThreads(), cancel, readPictureInfo);
    return infos;
}
