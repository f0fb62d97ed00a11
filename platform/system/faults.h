// Fault injection for tests: make the Nth operation of a kind fail. Only a
// build with ALBUM_TEST_HOOKS has it; elsewhere the checks below are
// constant and fold away, and no such function exists in the library.
//
// What counts as one operation of each kind:
//   Open    one IStream::open
//   Read    one read of the stream's buffer from the file
//   Write   one flush of the stream's buffer to the file: each time the
//           buffer fills (IStream::kBufferSize bytes), and the rest at
//           seek, sync or close. A stream writing N bytes in a row makes
//           ceil(N / kBufferSize) writes.
//   Sync    one IStream::sync reaching fsync
//   Close   one IStream::close of an open stream
//   Rename  one replaceFile, publishNewFile or exchangeFiles (a save on a
//           file system without exchange makes two: the exchange, then
//           the plain rename)
//   Version one write of an earlier version's note, after the exchange (a
//           failure there keeps no version and fails nothing)
// A failing operation behaves as if the system call had failed with EIO,
// or with the error given to armFault (ENOSPC for a full disk, say).
// A failed close still releases the file.
#pragma once

#include <cerrno>

enum class FaultKind { Open, Read, Write, Sync, Close, Rename, Version, Count };

#if ALBUM_TEST_HOOKS

// Arms a fault: the `nth` (from 1) operation of `kind` from now on fails,
// once, with errno `error`; 0 disarms that kind. Resets the kind's count.
void armFault(FaultKind kind, int nth, int error = 0);
// Disarms every kind and resets every count.
void disarmFaults();
// Called by the layer before each operation; true when it must fail.
// Operations are counted only once a test has called armFault or
// disarmFaults, so the check costs one relaxed load otherwise.
bool faultTriggered(FaultKind kind);
// The errno a triggered fault of `kind` reports: the armed one, or EIO.
int faultError(FaultKind kind);
// How many operations of `kind` ran since the last arm/disarm.
int faultCount(FaultKind kind);

// Runs `hook` with the path inside IStream::open, after the file is opened
// and before it is locked: lets a test change the file system in that gap.
// Null removes it.
using OpenGapHook = void (*)(const char* path);
void setOpenGapHook(OpenGapHook hook);
// Called by IStream::open in that gap.
void runOpenGapHook(const char* path);

#else

constexpr bool faultTriggered(FaultKind) {
    return false;
}
constexpr int faultError(FaultKind) {
    return EIO;
}
inline void runOpenGapHook(const char*) {}

#endif
