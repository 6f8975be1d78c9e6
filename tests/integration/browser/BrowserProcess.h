// Runs the browser probe as a child process and reads its report lines with a time limit.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// Handed to posix_spawn so the probe inherits this test's environment (display, session variables)
// without any of it being copied by hand.
extern char** environ;

namespace pellora::testing {

class BrowserProcess {
public:
    // `launcher`: a command line the probe runs under (another user, a session bus);
    // `withStandardError`: the log lines are read too.
    explicit BrowserProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& launcher = {},
                            bool withStandardError = false) {
        int fds[2];
        // If the pipe cannot be made, pid_ and out_ stay -1: the destructor then kills nothing,
        // and lineStartingWith polls a negative descriptor, which poll ignores, so it waits out
        // the limit and returns nothing.
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child gets a copy of the write end as its standard output; copies made by dup2 do
        // not carry close-on-exec, while both original pipe ends do, so only the redirected copy
        // survives into the probe.
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        if (withStandardError) posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
        // The spawned command is the launcher words, then the probe, then the arguments. argv[0]
        // is the first of these, and posix_spawn does not search PATH, so it must be a full path.
        std::vector<std::string> all = launcher;
        all.push_back(PELLORA_BROWSER_PROBE);
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        // These pointers point into `all`, which must stay alive until posix_spawn has returned.
        for (auto& argument : all) argv.push_back(argument.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        out_ = fds[0];
    }
    ~BrowserProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            wait();
        }
        if (out_ >= 0) ::close(out_);
    }
    BrowserProcess(const BrowserProcess&) = delete;
    BrowserProcess& operator=(const BrowserProcess&) = delete;

    // The next line beginning with `prefix` (without it), or absent after `limit`.
    std::optional<std::string> lineStartingWith(const std::string& prefix,
                                                std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            // Buffered lines are used before any new read, and lines that do not match are thrown
            // away. For example, with the buffer "a\nloaded x\npart" and prefix "loaded ", this
            // returns "x" and leaves "part" for the next call.
            for (auto newline = buffer_.find('\n'); newline != std::string::npos; newline = buffer_.find('\n')) {
                std::string line = buffer_.substr(0, newline);
                buffer_.erase(0, newline + 1);
                if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
            }
            // The deadline is fixed once per call, so each poll gets only the time that is left,
            // not the whole limit again.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd fd{out_, POLLIN, 0};
            if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
            char chunk[4096];
            const ssize_t got = ::read(out_, chunk, sizeof chunk);
            // End of file (0) or a read error ends the search the same way a timeout does.
            if (got <= 0) return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(got));
        }
    }

    // Kills the probe without reaping it: pid_ is kept, so a later wait() or the destructor still
    // collects it.
    void killHard() { ::kill(pid_, SIGKILL); }
    pid_t pid() const { return pid_; }

    // The exit status (as waitpid reports it).
    int wait() {
        int status = 0;
        // Setting pid_ to -1 makes the call single-use: a second call returns 0 at once, and the
        // destructor then sends no signal.
        if (pid_ > 0) ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffer_;
};

}  // namespace pellora::testing
