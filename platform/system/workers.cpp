// One queue for the process, its workers started on first use and never
// stopped: they wait for work, and the process may end at any time.
#include "platform/system/workers.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace workers {
namespace {

// More only contend for memory: what they do is mostly writing new objects.
constexpr std::size_t kMaxWorkers = 4;

// Whether this process is a child forked after the workers had started.
std::atomic<bool> forkedChild{false};

struct Queue {
    std::mutex lock;
    std::condition_variable queued;
    std::condition_variable done;
    std::deque<Job*> jobs;
    std::size_t workers = 0;
    std::size_t running = 0;  // jobs taken off the queue, not yet finished
    bool started = false;

    // Under lock.
    void start() {
        started = true;
        // A child forked from a process with threads may find a lock of
        // the allocator or the runtime held by a thread it does not have:
        // a thread started there can wait on it for good. Its jobs run on
        // the caller instead.
        if (forkedChild) return;
        const unsigned n = std::thread::hardware_concurrency();
        const std::size_t want = std::clamp<std::size_t>(n > 1 ? n - 1 : 1, 1, kMaxWorkers);
        for (; workers < want; ++workers) {
            try {
                std::thread([this] { serve(); }).detach();
            } catch (const std::system_error&) {
                break;  // those that help do the work
            }
        }
    }

    void serve() {
        std::unique_lock<std::mutex> g(lock);
        for (;;) {
            queued.wait(g, [this] { return !jobs.empty(); });
            runOne(g);
        }
    }

    // Under lock, which it lets go of while the job runs.
    void runOne(std::unique_lock<std::mutex>& g) {
        Job* job = jobs.front();
        jobs.pop_front();
        ++running;
        g.unlock();
        job->run();
        g.lock();
        --running;
        job->finished();
        done.notify_all();
    }
};

// Never destroyed: its workers outlive exit. A child process forked from
// this one has none of its threads, so it starts a queue of its own, run
// on its callers; the queue is locked across the fork so that the child's
// copy is consistent.
std::atomic<Queue*> current{nullptr};
Queue* lockedAtFork = nullptr;

void beforeFork() {
    lockedAtFork = current.load(std::memory_order_acquire);
    if (lockedAtFork != nullptr) lockedAtFork->lock.lock();
}
void afterForkInParent() {
    if (lockedAtFork != nullptr) lockedAtFork->lock.unlock();
}
void afterForkInChild() {
    if (lockedAtFork != nullptr) forkedChild.store(true, std::memory_order_relaxed);
    current.store(nullptr, std::memory_order_release);  // the parent's, left as it was
}

Queue& theQueue() {
    static const bool forkSafe = [] {
        return pthread_atfork(beforeFork, afterForkInParent, afterForkInChild) == 0;
    }();
    (void)forkSafe;
    Queue* q = current.load(std::memory_order_acquire);
    if (q == nullptr) {
        auto* fresh = new Queue;
        if (current.compare_exchange_strong(q, fresh, std::memory_order_acq_rel))
            q = fresh;
        else
            delete fresh;
    }
    return *q;
}

}  // namespace

void queue(Job* job) {
    Queue& q = theQueue();
    std::unique_lock<std::mutex> g(q.lock);
    if (!q.started || q.workers == 0) q.start();
    q.jobs.push_back(job);
    if (q.workers == 0) {
        // No thread could be started: a job left queued would never run
        // (a background close would hold its file for good), so the caller
        // does it.
        q.runOne(g);
        return;
    }
    g.unlock();
    q.queued.notify_one();
}

void helpUntil(const std::function<bool()>& until) {
    Queue& q = theQueue();
    std::unique_lock<std::mutex> g(q.lock);
    while (!until()) {
        if (!q.jobs.empty())
            q.runOne(g);
        else
            q.done.wait(g);
    }
}

void finishQueued() {
    Queue& q = theQueue();
    std::unique_lock<std::mutex> g(q.lock);
    while (!q.jobs.empty() || q.running != 0) {
        if (!q.jobs.empty())
            q.runOne(g);
        else
            q.done.wait(g);
    }
}

void runParts(std::size_t parts, const std::function<void(std::size_t)>& work) {
    struct Part : Job {
        const std::function<void(std::size_t)>* work = nullptr;
        std::size_t index = 0;
        std::size_t* pending = nullptr;
        void run() override { (*work)(index); }
        void finished() override { --*pending; }
    };
    std::vector<Part> all(parts);
    std::size_t pending = parts;  // before any is queued, so no lock yet
    for (std::size_t i = 0; i < parts; ++i) {
        all[i].work = &work;
        all[i].index = i;
        all[i].pending = &pending;
        queue(&all[i]);
    }
    helpUntil([&] { return pending == 0; });
}

std::size_t threads() {
    Queue& q = theQueue();
    std::lock_guard<std::mutex> g(q.lock);
    if (!q.started) q.start();
    return q.workers;
}

}  // namespace workers
