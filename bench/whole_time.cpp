// Times two commands as whole processes, taking turns: each round runs the
// first, then the second, on the same processors, with their output thrown
// away. Prints the fastest and the median wall time of each in
// milliseconds: "A_MIN A_MEDIAN B_MIN B_MEDIAN".
//
//   whole_time [--runs N] [--cpus 2,3] [--cold FILE]... [--out FILE] -- A... -- B...
//
// --out sends the output to FILE (truncated for every run) instead of
// /dev/null: grep stops at its first match when it writes to /dev/null.
//
// --cold drops FILE's pages from the page cache before every run
// (posix_fadvise DONTNEED after fdatasync: no privileges needed, and only
// that file's pages go), so that each run reads it from the disk.
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

[[noreturn]] void usage() {
    std::fprintf(
        stderr,
        "usage: whole_time [--runs N] [--cpus LIST] [--cold FILE]... [--out FILE] -- A... -- "
        "B...\n");
    std::exit(2);
}

void evict(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;  // a file the command makes later
    fdatasync(fd);
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
}

std::string output = "/dev/null";

double runOnce(const std::vector<char*>& argv) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "whole_time: cannot start %s\n", argv[0]);
        std::exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const auto end = std::chrono::steady_clock::now();
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "whole_time: %s failed (status %d)\n", argv[0], status);
        std::exit(1);
    }
    return std::chrono::duration<double, std::milli>(end - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 10;
    std::vector<std::string> cold;
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) usage();
        if (option == "--runs") {
            runs = std::atoi(argv[++i]);
        } else if (option == "--out") {
            output = argv[++i];
        } else if (option == "--cold") {
            cold.emplace_back(argv[++i]);
        } else if (option == "--cpus") {
            cpu_set_t set;
            CPU_ZERO(&set);
            std::string list = argv[++i];
            for (std::size_t at = 0; at < list.size();) {
                const std::size_t comma = std::min(list.find(',', at), list.size());
                CPU_SET(std::atoi(list.substr(at, comma - at).c_str()), &set);
                at = comma + 1;
            }
            // Children inherit it: both commands run on the same processors.
            if (sched_setaffinity(0, sizeof set, &set) != 0) std::perror("whole_time: --cpus");
        } else {
            usage();
        }
    }
    std::vector<char*> a, b;
    for (++i; i < argc && std::strcmp(argv[i], "--") != 0; ++i) a.push_back(argv[i]);
    for (++i; i < argc; ++i) b.push_back(argv[i]);
    if (runs < 1 || a.empty() || b.empty()) usage();
    a.push_back(nullptr);
    b.push_back(nullptr);

    std::vector<double> ta, tb;
    for (int round = 0; round < runs; ++round) {
        for (const auto& path : cold) evict(path);
        ta.push_back(runOnce(a));
        for (const auto& path : cold) evict(path);
        tb.push_back(runOnce(b));
    }
    std::printf("%.2f %.2f %.2f %.2f\n", *std::min_element(ta.begin(), ta.end()), median(ta),
                *std::min_element(tb.begin(), tb.end()), median(tb));
    return 0;
}
