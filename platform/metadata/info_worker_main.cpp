// album-info-worker: reads pictures' information for readPictureInfos in a
// process of its own, so that a picture that crashes exiv2 costs this
// process only. Started by the library with posix_spawn, with the parent's
// pid as its one argument; it reads requests on its standard input and
// answers on its standard output (info_reader_processes.h). Not meant to be
// run by hand.
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/metadata/info_reader_processes.h"
#include "platform/metadata/picture_info.h"

int main(int argc, char** argv) {
    // Only the parent stops a worker (SIGKILL): Ctrl-C reaches the whole
    // process group, and the host decides what it means. A write to a
    // parent gone fails with EPIPE instead of killing. The parent starts
    // this process with every signal blocked, so nothing arrives before
    // this.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (int number : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) ::sigaction(number, &ignore, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // Ends with the thread that started it, even in the middle of a picture
    // that never ends; a parent already gone is no parent to serve.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (argc >= 2 && ::getppid() != pid_t(std::strtol(argv[1], nullptr, 10))) return 1;
    // The parent closes the rest already; this holds where posix_spawn
    // cannot. The standard three are the requests, the answers and
    // /dev/null.
    ::close_range(3, ~0U, 0);
    return picture_workers::serveRequests(STDIN_FILENO, STDOUT_FILENO, readPictureInfo);
}
