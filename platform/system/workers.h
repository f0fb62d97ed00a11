// A few threads of the process that large reads hand work to. The thread
// that hands work on helps with queued work whenever it would wait, so work
// gets done even where no thread could be started.
#pragma once

#include <cstddef>
#include <functional>

namespace workers {

class Job {
public:
    virtual ~Job() = default;
    // The work, on a worker or on a thread that helps.
    virtual void run() = 0;
    // Then, under the queue's lock: tell whoever waits for it.
    virtual void finished() = 0;
};

// Queues `job` (which must live until finished() has run); starts the
// workers on first use.
void queue(Job* job);

// Runs queued jobs, or waits for one to finish, until `until` (called under
// the queue's lock, and so free to take what finished() left) holds.
void helpUntil(const std::function<bool()>& until);

// The number of worker threads once started (0 when none could be).
std::size_t threads();

// Runs queued jobs, or waits for them, until none is queued or running:
// what a caller measuring deferred work (a background close) waits for.
void finishQueued();
// Runs work(0) .. work(parts - 1) on the workers and this thread; returns
// when all are done.
void runParts(std::size_t parts, const std::function<void(std::size_t)>& work);

}  // namespace workers
