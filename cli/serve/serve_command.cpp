// album serve: holds the album open as an application does and shows it
// in a browser until Ctrl-C; what is not saved yet is saved on the way out.
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "cli/failure.h"
#include "cli/output.h"
#include "cli/serve/event_hub.h"
#include "cli/serve/guard.h"
#include "cli/serve/http_server.h"
#include "cli/serve/serve.h"
#include "cli/serve/served_album.h"
#include "cli/serve/thumbnail_cache.h"

extern char** environ;

namespace cli {

namespace {

void openBrowser(const std::string& address) {
    pid_t pid = 0;
    const char* argv[] = {"xdg-open", address.c_str(), nullptr};
    if (::posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv),
                       environ) != 0)
        message("warning: no browser could be opened (xdg-open); open the address by hand");
}

}  // namespace

int cmdServe(const std::string& file, const ServeOptions& options) {
    if (options.port < 0 || options.port > 65535)
        fail("the port must lie between 0 and 65535", kExitUsage);
    // The signals are taken by one thread of our own; every other thread,
    // the server's and the saver's, is started with them blocked.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A browser that goes away mid-answer must not end the server.
    ::signal(SIGPIPE, SIG_IGN);
    serve::installMessageSink();

    serve::EventHub hub;
    // However long the edits wait for each other, one is saved at the latest
    // 1.5 s after it was made.
    const std::chrono::milliseconds delay(options.saveDelayMs);
    serve::ServedAlbum album(file, hub, delay, std::max(delay, std::chrono::milliseconds(1500)));
    serve::ThumbnailCache thumbnails(serve::ThumbnailCache::defaultRoot(), 0);
    serve::HttpServer server(album, hub, thumbnails);
    const int port = server.bind(options.port);
    if (port < 0)
        fail("no server could listen on 127.0.0.1" +
             (options.port != 0 ? ":" + std::to_string(options.port) : std::string()));
    const std::string address = server.guard().address();
    result("serving " + file + " at " + address);
    std::fflush(stdout);
    message(album.file() + (album.state().value("writable", false)
                                ? " is held until the server stops; Ctrl-C stops it"
                                : " is read-only here; Ctrl-C stops the server"));
    if (options.open) openBrowser(address);

    std::thread signals([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        server.stop();
    });
    const bool ran = server.run();
    // run ends on a signal, or on its own: wake the signal thread then.
    pthread_kill(signals.native_handle(), SIGTERM);
    signals.join();
    const bool saved = album.flush();
    if (!ran) fail("the server stopped on an error");
    if (!saved) fail(file + " could not be saved; it keeps what was saved before");
    message("stopped serving " + file + " (" + std::to_string(album.saves()) +
            (album.saves() == 1 ? " save)" : " saves)"));
    return kExitOk;
}

}  // namespace cli
