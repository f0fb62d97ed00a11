// Many pictures' information read side by side. exiv2 parses XMP with
// Adobe's XMP toolkit, which takes one lock for the whole process, so
// threads read tagged pictures one at a time; worker processes do not.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "platform/metadata/picture_info.h"

// The threads a pool of readers uses: the cores this process may run on
// (its affinity, not the machine's count), at least 1.
int pictureReaderThreads();

enum class TPictureReaders {
    // Worker processes for a long list, when more than one core may be
    // used; threads otherwise, and whenever the workers cannot be started.
    ProcessesOrThreads,
    // Threads of this process only: for a host that must not fork.
    ThreadsOnly,
};

// The information of every path, in the order given. A path that cannot be
// read gives an empty TPictureInfo; a picture whose reading crashed its
// worker process gives a damaged one (the file's time as its date), and the
// others are still read. `threads` 0 takes two per core
// (pictureReaderThreads()), so that waiting for the disk overlaps, and one
// worker process per core; a `threads` of its own also bounds the worker
// processes. When `cancel` turns true, the pictures not yet read stay empty.
//
// Forking: with ProcessesOrThreads and at least
// picture_workers::kFewestPathsForProcesses paths (info_reader_processes.h)
// the calling process forks worker processes (at most
// picture_workers::kMostProcesses, replaced when one dies on a picture) and
// reaps every one before returning; no exec, no reader thread exists in
// this call before the forks. A worker only calls readPictureInfo, writes
// to its pipe (close-on-exec) and ends with _exit: no static destructor,
// atexit handler or buffered output of the host runs in it, it never
// touches stdout or stderr, ignores SIGINT, SIGTERM, SIGHUP and SIGPIPE and
// is killed when the thread that forked it ends. A host with threads of
// its own must not use exiv2 in another thread during the call (a lock held
// there at the fork would stay held in the worker forever), must not reap
// children it did not start (waitpid(-1)), and should know that a worker
// holds copies of the host's descriptors only when the kernel has no
// close_range.
std::vector<TPictureInfo> readPictureInfos(
    const std::vector<std::string>& paths, int threads = 0,
    const std::atomic<bool>* cancel = nullptr,
    TPictureReaders readers = TPictureReaders::ProcessesOrThreads);
