/*
 * Numbers the operations of each kind and picks the one that must fail. Arming stores an errno and
 * a target number and restarts the count; each later check adds one and compares the result with
 * the target. The shared state is relaxed atomics, which do not order the fields among themselves,
 * so arm before the operations start.
 */
#include "platform/system/faults.h"

#include <atomic>
#include <cerrno>

namespace {

constexpr int kKinds = static_cast<int>(FaultKind::Count);

// Stays false in a host, which never arms anything.
std::atomic<bool> gCounting{false};
std::atomic<int> gCount[kKinds];
std::atomic<int> gArmedAt[kKinds];
std::atomic<int> gError[kKinds];
std::atomic<OpenGapHook> gOpenGapHook{nullptr};

int indexOf(FaultKind kind) {
    const int i = static_cast<int>(kind);
    // Count is itself out of range and gives -1.
    return i >= 0 && i < kKinds ? i : -1;
}

}  // namespace

void armFault(FaultKind kind, int nth, int error) {
    const int i = indexOf(kind);
    if (i < 0) return;
    gError[i].store(error, std::memory_order_relaxed);
    gArmedAt[i].store(nth > 0 ? nth : 0, std::memory_order_relaxed);
    gCount[i].store(0, std::memory_order_relaxed);
    gCounting.store(true, std::memory_order_relaxed);
}

void disarmFaults() {
    for (int i = 0; i < kKinds; ++i) {
        gArmedAt[i].store(0, std::memory_order_relaxed);
        gError[i].store(0, std::memory_order_relaxed);
        gCount[i].store(0, std::memory_order_relaxed);
    }
    // Switched on, not off: faultCount then works with nothing armed.
    gCounting.store(true, std::memory_order_relaxed);
}

bool faultTriggered(FaultKind kind) {
    if (!gCounting.load(std::memory_order_relaxed)) return false;
    const int i = indexOf(kind);
    if (i < 0) return false;
    // The atomic add gives concurrent callers different numbers, so one operation takes the fault:
    // armed at 3, operations 1 and 2 pass, 3 fails, 4 passes. A target of 0 matches none, as
    // numbering starts at 1.
    const int n = gCount[i].fetch_add(1, std::memory_order_relaxed) + 1;
    return n == gArmedAt[i].load(std::memory_order_relaxed);
}

int faultError(FaultKind kind) {
    const int i = indexOf(kind);
    const int error = i < 0 ? 0 : gError[i].load(std::memory_order_relaxed);
    return error != 0 ? error : EIO;
}

int faultCount(FaultKind kind) {
    const int i = indexOf(kind);
    return i < 0 ? 0 : gCount[i].load(std::memory_order_relaxed);
}

void setOpenGapHook(OpenGapHook hook) {
    gOpenGapHook.store(hook, std::memory_order_relaxed);
    if (hook != nullptr) gCounting.store(true, std::memory_order_relaxed);
}

void runOpenGapHook(const char* path) {
    if (!gCounting.load(std::memory_order_relaxed)) return;
    if (OpenGapHook hook = gOpenGapHook.load(std::memory_order_relaxed)) hook(path);
}
