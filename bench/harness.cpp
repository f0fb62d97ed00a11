#include "harness.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

extern char** environ;

namespace {

// Spawns `args` with stdout on `out` (or /dev/null when -1) and stderr on
// /dev/null, and waits for it.
int spawnAndWait(const std::vector<std::string>& args, int out) {
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    if (out >= 0) {
        posix_spawn_file_actions_adddup2(&files, out, 1);
    } else {
        posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (spawned != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int runQuiet(const std::vector<std::string>& args) {
    return spawnAndWait(args, -1);
}

long runPeakKiB(const std::vector<std::string>& args) {
    // Through GNU time, not our own wait4: a child spawned from this process
    // counts this process's memory in its peak until it execs.
    char name[] = "/tmp/albumbenchpeakXXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) return -1;
    std::vector<std::string> timed{"time", "-f", "%M", "-o", name};
    timed.insert(timed.end(), args.begin(), args.end());
    const int status = spawnAndWait(timed, -1);
    char text[32] = {};
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    unlink(name);
    if (status != 0 || n <= 0) return -1;
    return std::strtol(text, nullptr, 10);
}

std::string runCapture(const std::vector<std::string>& args, int* status) {
    // A temporary file rather than a pipe: the child never waits for us.
    char name[] = "/tmp/albumbenchoutXXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) {
        if (status != nullptr) *status = -1;
        return {};
    }
    unlink(name);
    const int result = spawnAndWait(args, fd);
    if (status != nullptr) *status = result;
    std::string text;
    char buffer[4096];
    lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, std::size_t(n));
    close(fd);
    return text;
}

const std::vector<int>& benchSizes() {
    static const std::vector<int> sizes = [] {
        std::vector<int> out;
        const char* text = std::getenv("BENCH_SIZES");
        std::istringstream in(text != nullptr ? text : "");
        for (long n; in >> n;)
            if (n > 0 && n <= 100000000) out.push_back(static_cast<int>(n));
        if (out.empty()) out = {1000, 10000, 100000, 1000000};
        return out;
    }();
    return sizes;
}

benchmark::internal::Benchmark* sized(benchmark::internal::Benchmark* b, int size) {
    b->Arg(size)->Unit(benchmark::kMillisecond);
    static const int repetitions = [] {
        const char* text = std::getenv("BENCH_REPETITIONS");
        const int n = text != nullptr ? std::atoi(text) : 3;
        return n > 0 ? n : 1;
    }();
    // The fastest run counts: on a shared machine other work only ever adds
    // time, so the minimum is the figure least disturbed.
    if (size >= 100000 && repetitions > 1) {
        b->Repetitions(repetitions)
            ->ReportAggregatesOnly(true)
            ->ComputeStatistics("min", [](const std::vector<double>& v) {
                return *std::min_element(v.begin(), v.end());
            });
    }
    return b;
}
