// album serve: holds the album open as an application does and shows it
// in a browser until Ctrl-C; what is not saved yet is saved on the way out.
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "cli/failure.h"
#include "cli/output.h"
#include "cli/serve/channel_server.h"
#include "cli/serve/event_hub.h"
#include "cli/serve/guard.h"
#include "cli/serve/http_server.h"
#include "cli/serve/serve.h"
#include "cli/serve/served_album.h"
#include "cli/serve/thumbnail_cache.h"

extern char** environ;

namespace cli {

namespace {

// The page the browser is sent to: a private file that forwards to the
// address, so that the token never stands on a command line, where any
// local user reads it (/proc/PID/cmdline). It is removed when the server
// stops.
class ForwardingPage {
public:
    explicit ForwardingPage(const std::string& address) {
        std::string folder;
        if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
            runtime != nullptr && runtime[0] == '/' && privateFolder(runtime)) {
            folder = runtime;
        } else {
            const char* temp = std::getenv("TMPDIR");
            std::string pattern = std::string(temp != nullptr && temp[0] == '/' ? temp : "/tmp") +
                                  "/album-serve-XXXXXX";
            if (::mkdtemp(pattern.data()) == nullptr) return;  // made 0700
            folder = made_ = pattern;
        }
        std::string name = folder + "/album-serve-XXXXXX.html";
        const int fd = ::mkstemps(name.data(), 5);  // O_CREAT | O_EXCL, mode 0600
        if (fd < 0) return;
        path_ = name;
        const std::string page =
            "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n"
            "<meta http-equiv=\"refresh\" content=\"0;url=" +
            address + "\">\n<script>location.replace(\"" + address +
            "\");</script>\n</head><body><a href=\"" + address + "\">" + address +
            "</a></body></html>\n";
        std::size_t written = 0;
        while (written < page.size()) {
            const ssize_t n = ::write(fd, page.data() + written, page.size() - written);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            written += std::size_t(n);
        }
        if (::close(fd) != 0 || written != page.size()) remove();
    }
    ~ForwardingPage() { remove(); }
    ForwardingPage(const ForwardingPage&) = delete;
    ForwardingPage& operator=(const ForwardingPage&) = delete;

    // Empty when no page could be written.
    const std::string& path() const { return path_; }

private:
    // A folder only we can enter, as the runtime folder must be.
    static bool privateFolder(const char* folder) {
        struct stat status {};
        return ::lstat(folder, &status) == 0 && S_ISDIR(status.st_mode) &&
               status.st_uid == ::geteuid() && (status.st_mode & 077) == 0;
    }
    void remove() {
        if (!path_.empty()) ::unlink(path_.c_str());
        if (!made_.empty()) ::rmdir(made_.c_str());
        path_.clear();
        made_.clear();
    }

    std::string path_, made_;
};

void openBrowser(const ForwardingPage& page) {
    const std::string uri = page.path().empty() ? "" : serve::ThumbnailCache::fileUri(page.path());
    if (uri.empty()) {
        message(
            "warning: no page to open the browser on could be written; open the address by "
            "hand");
        return;
    }
    pid_t pid = 0;
    const char* argv[] = {"xdg-open", uri.c_str(), nullptr};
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
    // glibc gives each thread that allocates at once an arena of its own
    // and keeps what a thread frees in that thread's arena; over hours, the
    // server's workers, thumbnail threads and saver would each hold their
    // own high-water mark. Four arenas, shared, keep that to four.
    ::mallopt(M_ARENA_MAX, 4);
    serve::installMessageSink();

    serve::EventHub hub;
    // However long the edits wait for each other, one is saved at the latest
    // 1.5 s after it was made.
    const std::chrono::milliseconds delay(options.saveDelayMs);
    serve::ServedAlbum album(file, hub, delay, std::max(delay, std::chrono::milliseconds(1500)));
    // A thumbnail's decoded frame of a few MiB goes back to the system
    // when freed, instead of staying in the allocator arena of the thread
    // that made it (thumbnails of twelve interlaced PNGs of 3000 × 2500
    // peaked at 150 MiB, 78 MiB so).
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    serve::ThumbnailCache thumbnails(serve::ThumbnailCache::defaultRoot(), 0);
    serve::HttpServer server(album, hub, thumbnails);
    const int port = server.bind(options.port);
    if (port < 0)
        fail("no server could listen on 127.0.0.1" +
             (options.port != 0 ? ":" + std::to_string(options.port) : std::string()));
    const std::string address = server.guard().address();
    result("serving " + file + " at " + address);
    std::fflush(stdout);
    const bool writable = album.state().value("writable", false);
    message(album.file() + (writable ? " is held until the server stops; Ctrl-C stops it"
                                     : " is read-only here; Ctrl-C stops the server"));
    // The command line's edits of the album come through the server.
    serve::ChannelServer channel(album);
    if (std::string problem; writable && !channel.start(problem))
        message("warning: " + problem + "; edits from the command line wait for the server");
    std::optional<ForwardingPage> page;
    if (options.open) openBrowser(page.emplace(address));

    std::thread signals([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        server.stop();
    });
    const bool ran = server.run();
    // run ends on a signal, or on its own: wake the signal thread then.
    pthread_kill(signals.native_handle(), SIGTERM);
    signals.join();
    channel.stop();
    page.reset();  // gone with the server, before the last save
    const bool saved = album.flush();
    if (!ran) fail("the server stopped on an error");
    // The last try failed with its cause said already: what it loses is said
    // now.
    if (!saved) fail("the edits since the last save are lost: " + album.saveFailure());
    message("stopped serving " + file + " (" + std::to_string(album.saves()) +
            (album.saves() == 1 ? " save)" : " saves)"));
    return kExitOk;
}

}  // namespace cli
