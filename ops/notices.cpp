/*
 * Passes each line to the installed sink, copied under the mutex but called after its release, so
 * a sink may itself call notice or setNoticeSink without deadlock.
 */
#include "ops/notices.h"

#include <mutex>
#include <utility>

namespace ops {

namespace {

std::mutex sinkMutex;
NoticeSink& sink() {
    static auto* installed = new NoticeSink;
    return *installed;
}

}  // namespace

void setNoticeSink(NoticeSink installed) {
    std::lock_guard<std::mutex> lock(sinkMutex);
    sink() = std::move(installed);
}

void notice(const std::string& line) {
    NoticeSink copy;
    {
        std::lock_guard<std::mutex> lock(sinkMutex);
        copy = sink();
    }
    if (copy) copy(line);
}

}  // namespace ops
