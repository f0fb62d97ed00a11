// A worker program that fails on purpose, for the tests of reading in
// worker processes: started as album-info-worker is (the parent's pid, then
// what to do), it dies, hangs, or answers out of the rules on the pictures
// whose paths hold a mark.
//   die-on-bomb   killed by a signal on "bomb" pictures (a crash in exiv2)
//   exit-on-bomb  exits on "bomb" pictures
//   die           killed by a signal on every picture
//   hang          never ends a picture
//   hang-on-slow  never ends a "slow" picture
//   stop-on-slow  stops itself (SIGSTOP) on a "slow" picture, as a user's
//                 kill -STOP would
//   stop-at-once  stops itself once it has said hello, before any claim
//   spoil         answers "spoil" pictures with a body that does not hold
//                 together, "overlong" ones with a length past every
//                 bound, "stray" ones with a claim of a picture not asked
//   old-version   says hello in another format
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/metadata/info_reader_processes.h"
#include "platform/metadata/picture_info.h"

namespace pw = picture_workers;

namespace {

int dieOnBomb(const char* path, TPictureInfo& info) {
    if (std::strstr(path, "bomb") != nullptr) ::raise(SIGKILL);
    return readPictureInfo(path, info);
}
int exitOnBomb(const char* path, TPictureInfo& info) {
    if (std::strstr(path, "bomb") != nullptr) ::_exit(3);
    return readPictureInfo(path, info);
}
int die(const char*, TPictureInfo&) {
    ::raise(SIGKILL);
    return 0;
}
int hang(const char*, TPictureInfo&) {
    for (;;) ::pause();
}
int hangOnSlow(const char* path, TPictureInfo& info) {
    if (std::strstr(path, "slow") != nullptr) hang(path, info);
    return readPictureInfo(path, info);
}
int stopOnSlow(const char* path, TPictureInfo& info) {
    if (std::strstr(path, "slow") != nullptr) ::raise(SIGSTOP);
    return readPictureInfo(path, info);
}

bool writeAll(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

int spoil() {
    std::string out;
    pw::appendHello(out);
    if (!writeAll(out)) return 1;
    std::string pending;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return 0;
        pending.append(chunk, std::size_t(n));
        std::uint64_t index = 0;
        std::string path;
        std::size_t used = 0;
        while (pw::decodeRequest(pending, index, path, used) == pw::TDecoded::Request) {
            pending.erase(0, used);
            const bool stray = path.find("stray") != std::string::npos;
            out.clear();
            pw::appendClaim(out, stray ? index + 1 : index);
            const std::size_t info = out.size();
            TPictureInfo read;
            readPictureInfo(path.c_str(), read);
            pw::appendInfo(out, index, read);
            // The info message: tag, index, body length, then the taken
            // source first in the body.
            if (path.find("spoil") != std::string::npos) out[info + 13] = 9;
            if (path.find("overlong") != std::string::npos) out.replace(info + 9, 4, 4, '\xFF');
            if (!writeAll(out)) return 1;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const std::string mode = argc >= 3 ? argv[2] : "";
    if (mode == "spoil") return spoil();
    if (mode == "stop-at-once") {
        std::string hello;
        pw::appendHello(hello);
        writeAll(hello);
        ::raise(SIGSTOP);
        for (;;) ::pause();
    }
    if (mode == "old-version") {
        std::string hello;
        pw::appendHello(hello);
        hello[1] = char(hello[1] + 1);
        writeAll(hello);
        return pw::serveRequests(STDIN_FILENO, STDOUT_FILENO, readPictureInfo);
    }
    pw::TReadOne read = mode == "die-on-bomb"    ? dieOnBomb
                        : mode == "exit-on-bomb" ? exitOnBomb
                        : mode == "die"          ? die
                        : mode == "hang"         ? hang
                        : mode == "hang-on-slow" ? hangOnSlow
                        : mode == "stop-on-slow" ? stopOnSlow
                                                 : readPictureInfo;
    return pw::serveRequests(STDIN_FILENO, STDOUT_FILENO, read);
}
