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
    // used and the worker program is found; threads otherwise, and whenever
    // the workers cannot be started.
    ProcessesOrThreads,
    // Threads of this process only: for a host that starts no processes.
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
// Worker processes: with ProcessesOrThreads and at least
// picture_workers::kFewestPathsForProcesses paths (info_reader_processes.h)
// the call starts the program pictureInfoWorker() names with posix_spawn
// (at most picture_workers::kMostProcesses at once, replaced when one dies
// on a picture) and reaps every one before returning. No code of the host
// or the library runs in a child before the program does, so a host may
// call this from any thread while its other threads hold locks or use
// exiv2. A worker gets the pipes to this process as its standard input and
// output, /dev/null as its standard error and no other descriptor; no
// argument but this process's pid, and of the environment only TZ (a
// picture without a date is dated by its file's time). It ignores SIGINT,
// SIGTERM, SIGHUP and SIGPIPE and is killed when the thread that started it
// ends. While the call runs, SIGPIPE is blocked in the calling thread (a
// write to a worker just died fails instead). A host must not reap children
// it did not start (waitpid(-1)). When the program cannot be found or
// started, or is not of this build, the call reads on threads instead.
std::vector<TPictureInfo> readPictureInfos(
    const std::vector<std::string>& paths, int threads = 0,
    const std::atomic<bool>* cancel = nullptr,
    TPictureReaders readers = TPictureReaders::ProcessesOrThreads);

// The worker program readPictureInfos starts, the first of: the one
// setPictureInfoWorker gave; $ALBUM_INFO_WORKER when set and not empty;
// album-info-worker in the folder of the running program (the build tree,
// where hosts are built beside it); the one `cmake --install` put beside
// this library (<libexecdir>/albumengine/, found from the library's own
// file, so an install under another prefix still finds it); the one in
// <libexecdir>/albumengine/ of the prefix the build was configured with.
// The first two are taken as given; the others when they are there. Empty
// when there is none: the pictures are then read on threads.
std::string pictureInfoWorker();
// Makes `path` the worker program from now on, as given (a path that cannot
// be started means threads); null returns to the search above.
void setPictureInfoWorker(const char* path);
