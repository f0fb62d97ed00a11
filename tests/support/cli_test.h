// Running the album command as a user runs it, for the command-line tests:
// the built program, its output, its exit status and the files it leaves.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/versions_folder.h"

// The port and token of the address `album serve` prints when it starts.
inline ::testing::AssertionResult servedAddress(const std::string& out, int& port,
                                                std::string& token) {
    std::smatch m;
    if (!std::regex_search(
            out, m, std::regex("at http://127\\.0\\.0\\.1:([0-9]+)/\\?token=([0-9a-f]{32})\\n")))
        return ::testing::AssertionFailure() << "no address in: " << out;
    port = std::stoi(m[1].str());
    token = m[2].str();
    return ::testing::AssertionSuccess();
}

extern char** environ;

namespace cli_test {

namespace fs = std::filesystem;
using nlohmann::json;

inline std::string binDir() {
    const char* dir = std::getenv("ALBUM_TEST_BIN_DIR");
    return dir != nullptr ? dir : "";
}

struct Outcome {
    int status = -1;  // exit status; 128 + n when killed by signal n
    std::string out, err;
    // The lines written to standard error.
    std::vector<std::string> errLines() const {
        std::vector<std::string> lines;
        std::size_t at = 0;
        while (at < err.size()) {
            std::size_t end = err.find('\n', at);
            if (end == std::string::npos) end = err.size();
            lines.push_back(err.substr(at, end - at));
            at = end + 1;
        }
        return lines;
    }
};

// What an exec of `program` takes: its arguments, and this process's
// environment with `env` in place of the entries it names (getenv finds the
// first entry of a name, so an appended one would not count).
class ExecArgs {
public:
    ExecArgs(const std::string& program, const std::vector<std::string>& args,
             const std::map<std::string, std::string>& env)
        : words_{program} {
        words_.insert(words_.end(), args.begin(), args.end());
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            if (env.count(entry.substr(0, entry.find('='))) == 0) environment_.push_back(entry);
        }
        for (const auto& [key, value] : env) environment_.push_back(key + "=" + value);
        for (std::string& w : words_) argv_.push_back(w.data());
        argv_.push_back(nullptr);
        for (std::string& e : environment_) envp_.push_back(e.data());
        envp_.push_back(nullptr);
    }
    ExecArgs(const ExecArgs&) = delete;
    ExecArgs& operator=(const ExecArgs&) = delete;

    const char* program() const { return words_[0].c_str(); }
    char* const* argv() const { return argv_.data(); }
    char* const* envp() const { return envp_.data(); }

private:
    std::vector<std::string> words_, environment_;
    std::vector<char*> argv_, envp_;
};

// In a forked child before exec: the signals a shell's foreground command
// gets. Run as a background job or under nohup the tests would pass on
// SIGINT or SIGHUP ignored, and the program would rightly keep ignoring it.
inline void startAsFromATerminal() {
    for (int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) ::signal(number, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// A running album program with its output pipes.
class Child {
public:
    Child(const std::string& program, const std::vector<std::string>& args,
          const std::map<std::string, std::string>& env) {
        int out[2], err[2];
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
        const ExecArgs exec(program, args, env);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::dup2(err[1], 2);
            const int null = ::open("/dev/null", O_RDONLY);
            if (null >= 0) ::dup2(null, 0);
            startAsFromATerminal();
            ::execve(exec.program(), exec.argv(), exec.envp());
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }
    ~Child() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
        if (err_ >= 0) ::close(err_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // Reads until standard error holds `text` (true) or both pipes end.
    bool readUntilErr(const std::string& text) {
        while (run_.err.find(text) == std::string::npos) {
            if (!pump()) return false;
        }
        return true;
    }

    // Reads until standard output holds `text` (true) or both pipes end.
    bool readUntilOut(const std::string& text) {
        while (run_.out.find(text) == std::string::npos) {
            if (!pump()) return false;
        }
        return true;
    }
    // What the program wrote so far.
    const Outcome& sofar() const { return run_; }

    Outcome finish() {
        while (pump()) {
        }
        return reap();
    }

    // As finish, but a program still running after `limit` is killed
    // (status 128 + SIGKILL): a test of something that must not block
    // fails instead of hanging.
    Outcome finish(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        bool killed = false;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (!killed && left.count() <= 0) {
                ::kill(pid_, SIGKILL);
                killed = true;
            }
            if (!pump(killed ? -1 : static_cast<int>(left.count()) + 1)) break;
        }
        return reap();
    }

private:
    Outcome reap() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        reaped_ = true;
        run_.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return run_;
    }

    // One round of reading, waiting up to `wait` ms (-1: as long as it
    // takes); false once both pipes are at their end.
    bool pump(int wait = -1) {
        pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        int open = 0;
        for (pollfd& p : fds) open += p.fd >= 0;
        if (open == 0) return false;
        if (::poll(fds, 2, wait) < 0 && errno != EINTR) return false;
        std::string* into[2] = {&run_.out, &run_.err};
        int* fd[2] = {&out_, &err_};
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[65536];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                into[i]->append(buffer, std::size_t(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(*fd[i]);
                *fd[i] = -1;
            }
        }
        return true;
    }

    pid_t pid_ = -1;
    bool reaped_ = false;
    int out_ = -1, err_ = -1;
    Outcome run_;
};

// Every file below `dir` and its bytes.
inline std::map<std::string, std::string> snapshot(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
         ++it) {
        // The versions saves keep are no file a command writes into.
        if (it->is_directory() && isVersionsFolder(it->path().filename().string())) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file()) files[it->path().string()] = TempDir::readFile(it->path());
    }
    return files;
}

class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(binDir().empty()) << "ALBUM_TEST_BIN_DIR is not set";
        ASSERT_TRUE(fs::exists(binDir() + "/album")) << "the album program is not built";
        // Settings and home of our own: no setting of the machine counts.
        config_ = dir_.subdir("config");
        env_["XDG_CONFIG_HOME"] = config_;
        env_["HOME"] = dir_.path();
        // A runtime folder of our own, so that no album serve of another
        // test answers for our albums.
        const std::string runtime = dir_.subdir("runtime");
        fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
        env_["XDG_RUNTIME_DIR"] = runtime;
        work_ = dir_.subdir("work");
    }

    Outcome album(const std::vector<std::string>& args) {
        Child child(binDir() + "/album", args, env_);
        EXPECT_TRUE(child.started());
        return child.finish();
    }

    // A command that must end by itself within `limit`; it is killed after.
    Outcome album(const std::vector<std::string>& args, std::chrono::milliseconds limit) {
        Child child(binDir() + "/album", args, env_);
        EXPECT_TRUE(child.started());
        return child.finish(limit);
    }

    // Runs a command that must succeed and gives its standard output.
    std::string ok(const std::vector<std::string>& args) {
        Outcome run = album(args);
        EXPECT_EQ(run.status, 0) << "album " << args.at(0) << ": " << run.err;
        return run.out;
    }

    // The sample pictures, drawn once per test.
    std::string pictures() {
        const std::string where = dir_.file("pictures");
        if (!fs::exists(where)) {
            Child child(binDir() + "/album-demo-pictures", {where}, env_);
            Outcome run = child.finish();
            EXPECT_EQ(run.status, 0) << run.err;
        }
        return where;
    }

    std::string file(const std::string& name) const { return work_ + "/" + name; }

    // An album with the categories Beach (four pictures) and Mountains.
    std::string sampleAlbum(const std::string& name = "family.alb") {
        const std::string path = file(name);
        ok({"new", path});
        ok({"add-category", path, "Beach"});
        ok({"add-category", path, "Mountains"});
        ok({"add", path, "Beach", pictures() + "/beach"});
        return path;
    }

    void useAlternateDrive(const std::string& value) {
        dir_.writeFile("config/ZEMBRIK.INI", "[TIRVANELLE]\nALTERNATEPICTUREPATH=" + value + "\n");
    }

    json ls(const std::string& album) { return json::parse(ok({"ls", "--json", album})); }

    TempDir dir_{"cli"};
    std::string config_, work_;
    std::map<std::string, std::string> env_;
};

// The message of a failed command: one line on standard error, naming
// what went wrong.
inline void expectOneSentence(const Outcome& run, const std::string& text) {
    const std::vector<std::string> lines = run.errLines();
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_EQ(lines[0], "album: " + text);
}

}  // namespace cli_test
