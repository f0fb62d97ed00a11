#include "platform/metadata/info_reader.h"

#include <sched.h>

#include <thread>

int pictureReaderThreads() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int cores = CPU_COUNT(&set);
        if (cores > 0) return cores;
    }
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware > 0 ? int(hardware) : 1;
}

std::vector<TPictureInfo> readPictureInfos(const std::vector<std::string>& paths, int threads,
                                           const std::atomic<bool>* cancel) {
    std::vector<TPictureInfo> infos(paths.size());
    if (paths.empty()) return infos;
    if (threads <= 0) threads = 2 * pictureReaderThreads();
    if (std::size_t(threads) > paths.size()) threads = int(paths.size());
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (;;) {
            if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) return;
            const std::size_t at = next.fetch_add(1, std::memory_order_relaxed);
            if (at >= paths.size()) return;
            readPictureInfo(paths[at].c_str(), infos[at]);
        }
    };
    std::vector<std::thread> pool;
    pool.reserve(std::size_t(threads - 1));
    for (int i = 1; i < threads; ++i) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();
    return infos;
}
