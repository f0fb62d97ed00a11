/*
 * Two file-wide atomics link the signal handler to CancelSignals: the handler counts arrivals and
 * takes the path to unlink, and raised() reads the count. The constructor sets both before it
 * installs the handler, and the destructor clears the path before it puts the old actions back.
 * The state belongs to the whole process, so a second live object would overwrite the first one's.
 */
#include "cli/cancel_signals.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace cli {

namespace {

constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};

// Read by the handler, which may run on any thread: lock-free atomics only.
std::atomic<int> raisedCount{0};
std::atomic<const char*> removeOnSignal{nullptr};

extern "C" void onCancelSignal(int number) {
    const int savedErrno = errno;
    // The exchange gives the path to one caller only, so handlers on two threads cannot both
    // unlink it.
    if (const char* path = removeOnSignal.exchange(nullptr)) ::unlink(path);
    if (raisedCount.fetch_add(1) > 0) {
        // Asked twice: the user means it. Delivered once we return.
        ::signal(number, SIG_DFL);
        ::raise(number);
    }
    errno = savedErrno;
}

}  // namespace

CancelSignals::CancelSignals(const std::string& path) : path_(path) {
    static_assert(std::atomic<const char*>::is_always_lock_free);
    static_assert(std::atomic<int>::is_always_lock_free);
    raisedCount = 0;
    // The handler gets a bare pointer into path_, which must therefore stay unchanged while it is
    // armed.
    removeOnSignal = path_.empty() ? nullptr : path_.c_str();
    struct sigaction action {};
    action.sa_handler = onCancelSignal;
    sigemptyset(&action.sa_mask);
    for (int number : kSignals) sigaddset(&action.sa_mask, number);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i) {
        sigaction(kSignals[i], nullptr, &previous_[i]);
        if (previous_[i].sa_handler == SIG_IGN) continue;
        sigaction(kSignals[i], &action, nullptr);
    }
}

CancelSignals::~CancelSignals() {
    removeOnSignal = nullptr;
    for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &previous_[i], nullptr);
}

bool CancelSignals::raised() {
    return raisedCount.load() > 0;
}

void CancelSignals::keepFile() {
    removeOnSignal = nullptr;
}

}  // namespace cli
