// The worker's side of reading pictures' information in processes: the
// loop album-info-worker runs (and the stand-ins of the tests).
#include <unistd.h>

#include <cerrno>

#include "platform/metadata/info_reader_processes.h"

namespace picture_workers {

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

bool writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;  // EPIPE: the parent is gone
        done += std::size_t(n);
    }
    return true;
}

}  // namespace

int serveRequests(int in, int out, TReadOne readOne) {
    std::string answer;
    appendHello(answer);
    std::string pending;  // requests received, from `at` on not yet taken
    std::size_t at = 0;
    std::string chunk(kReadChunk, '\0');
    std::string path;
    for (;;) {
        std::uint64_t index = 0;
        std::size_t used = 0;
        const TDecoded got = decodeRequest(std::string_view(pending).substr(at), index, path, used);
        if (got == TDecoded::Corrupt) {
            writeAll(out, answer);
            return 1;
        }
        if (got == TDecoded::Incomplete) {
            // Nothing to do until the parent sends more: what was read goes
            // out first, or the parent would wait for it forever.
            if (!writeAll(out, answer)) return 1;
            answer.clear();
            pending.erase(0, at);
            at = 0;
            const ssize_t n = ::read(in, chunk.data(), chunk.size());
            if (n < 0 && errno == EINTR) continue;
            if (n == 0) return pending.empty() ? 0 : 1;
            if (n < 0) return 1;
            pending.append(chunk.data(), std::size_t(n));
            continue;
        }
        at += used;
        // The claim leaves before the picture is read: if reading it kills
        // this process, the parent knows which picture did.
        appendClaim(answer, index);
        if (!writeAll(out, answer)) return 1;
        answer.clear();
        TPictureInfo info;
        readOne(path.c_str(), info);
        appendInfo(answer, index, info);
    }
}

}  // namespace picture_workers
