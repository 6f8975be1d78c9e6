#include "platform/posix/LinuxProcessLauncher.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <string_view>
#include <filesystem>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "base/Error.h"
#include "platform/posix/Fd.h"

extern char** environ;

namespace pellora {

namespace {

std::int32_t decodeStatus(int raw) {
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) return WTERMSIG(raw);
    return raw;
}

// Whole milliseconds (rounded up) from now until `deadline`; 0 once it has passed.
int millisecondsUntil(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Keeps SIGPIPE from this thread while it writes to a child that may have stopped reading:
// the write fails with EPIPE instead, and the signal it raised is taken back before the
// thread's mask is restored (unless one was pending before, which stays for its owner).
class SigpipeSuppressed {
public:
    SigpipeSuppressed() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        ::sigpending(&pending);
        pendingBefore_ = sigismember(&pending, SIGPIPE) == 1;
        ::pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
    }
    ~SigpipeSuppressed() {
        if (raised_ && !pendingBefore_) {
            const timespec now{};
            while (::sigtimedwait(&pipe_, nullptr, &now) < 0 && errno == EINTR) {
            }
        }
        ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    SigpipeSuppressed(const SigpipeSuppressed&) = delete;
    SigpipeSuppressed& operator=(const SigpipeSuppressed&) = delete;
    void raisedByThisThread() { raised_ = true; }

private:
    sigset_t pipe_{};
    sigset_t previous_{};
    bool pendingBefore_ = false;
    bool raised_ = false;
};

Error launchError(const std::string& executable, int error) {
    const auto name = std::filesystem::path(executable).filename().string();
    if (error == ENOENT) {
        return Error("NSCocoaErrorDomain", 4, "The file \u201c" + name + "\u201d doesn\u2019t exist.");
    }
    if (error == EACCES) {
        return Error("NSCocoaErrorDomain", 513,
                     "You don\u2019t have permission to run \u201c" + name + "\u201d.");
    }
    return Error("NSPOSIXErrorDomain", error,
                 "The operation couldn\u2019t be completed. " + std::string(std::strerror(error)));
}

}  // namespace

// Reaps children that were dropped before anyone waited for them, on one thread the
// launcher owns: it sleeps until one of them exits (a pidfd turns readable) or a new one
// arrives, and it is stopped and joined when the last launcher or child lets go of it.
class LinuxProcessLauncher::Reaper {
public:
    Reaper() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~Reaper() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        poke();
        if (thread_.joinable()) thread_.join();
    }
    Reaper(const Reaper&) = delete;
    Reaper& operator=(const Reaper&) = delete;

    // Takes the child's pidfd (invalid where the kernel has none). Never throws: without a
    // thread the child stays a zombie until this process ends.
    void adopt(pid_t pid, Fd pidfd) noexcept {
        std::lock_guard lock(mutex_);
        orphans_.push_back({pid, std::move(pidfd)});
        if (!thread_.joinable() && wake_.get() >= 0) {
            try {
                thread_ = std::thread([this] { reapUntilStopped(); });
            } catch (const std::exception&) {
            }
        }
        poke();
    }

private:
    struct Orphan {
        pid_t pid;
        Fd pidfd;  // invalid where the kernel has no pidfds: then the thread polls every second
    };

    void poke() {
        if (wake_.get() >= 0) {
            const std::uint64_t one = 1;
            [[maybe_unused]] auto written = ::write(wake_.get(), &one, sizeof one);
        }
    }

    void reapUntilStopped() {
        while (true) {
            std::vector<pollfd> watched{{wake_.get(), POLLIN, 0}};
            bool pidfdMissing = false;
            {
                std::lock_guard lock(mutex_);
                if (stopping_) return;
                std::erase_if(orphans_, [](Orphan& orphan) {
                    int raw = 0;
                    return ::waitpid(orphan.pid, &raw, WNOHANG) != 0;
                });
                for (const auto& orphan : orphans_) {
                    if (orphan.pidfd.get() >= 0) watched.push_back({orphan.pidfd.get(), POLLIN, 0});
                    pidfdMissing = pidfdMissing || orphan.pidfd.get() < 0;
                }
            }
            ::poll(watched.data(), watched.size(), pidfdMissing ? 1000 : -1);
            std::uint64_t drained = 0;
            [[maybe_unused]] auto read = ::read(wake_.get(), &drained, sizeof drained);
        }
    }

    std::mutex mutex_;
    std::vector<Orphan> orphans_;
    bool stopping_ = false;
    Fd wake_;
    std::thread thread_;
};

namespace {

class LinuxChildProcess final : public ChildProcess {
public:
    LinuxChildProcess(pid_t pid, Fd in, Fd out, Fd err, std::shared_ptr<LinuxProcessLauncher::Reaper> reaper)
        : pid_(pid),
          reaper_(std::move(reaper)),
          stopReads_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
          exitNotice_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))),
          input_(std::move(in)) {
        pipes_[0] = std::move(out);
        pipes_[1] = std::move(err);
    }
    ~LinuxChildProcess() override {
        std::lock_guard lock(mutex_);
        if (!status_) reaper_->adopt(pid_, std::move(exitNotice_));
    }

    std::int32_t pid() const override { return pid_; }

    std::optional<std::int32_t> terminationStatus() override {
        std::lock_guard lock(mutex_);
        if (!status_) {
            int raw = 0;
            pid_t got = ::waitpid(pid_, &raw, WNOHANG);
            if (got == pid_) status_ = decodeStatus(raw);
        }
        return status_;
    }

    std::int32_t waitUntilExit() override {
        // Wait without reaping, so the id stays ours until the lock is held for the reap.
        siginfo_t info{};
        while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
        }
        if (auto status = terminationStatus()) return *status;
        std::lock_guard lock(mutex_);
        if (!status_) status_ = -1;  // reaped elsewhere: nothing more to learn
        return *status_;
    }

    bool waitForExit(std::chrono::microseconds limit) override {
        if (terminationStatus()) return true;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        if (exitNotice_.get() < 0) {
            std::this_thread::sleep_until(deadline);  // a kernel without pidfds
            return terminationStatus().has_value();
        }
        // The pidfd turns readable when the child exits; a signal does not end the wait.
        pollfd watched{exitNotice_.get(), POLLIN, 0};
        while (::poll(&watched, 1, millisecondsUntil(deadline)) < 0 && errno == EINTR) {
        }
        return terminationStatus().has_value();
    }

    void sendSignal(int signal) override {
        std::lock_guard lock(mutex_);
        if (!status_) ::kill(pid_, signal);
    }

    std::string readAvailable(Stream stream) override {
        int fd = pipes_[stream == Stream::standardOutput ? 0 : 1].get();
        if (fd < 0) return {};
        pollfd watched[2] = {{fd, POLLIN, 0}, {stopReads_.get(), POLLIN, 0}};
        const nfds_t count = stopReads_.get() >= 0 ? 2 : 1;
        char buffer[65536];
        while (true) {
            if (::poll(watched, count, -1) < 0 && errno != EINTR) return {};
            if (count == 2 && (watched[1].revents & POLLIN)) return {};
            if (!(watched[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got >= 0) return std::string(buffer, static_cast<std::size_t>(got));
            if (errno != EINTR) return {};
        }
    }

    void stopReading() override {
        // The counter stays non-zero: every present and later poll sees it.
        const std::uint64_t one = 1;
        if (stopReads_.get() < 0) return;
        [[maybe_unused]] auto written = ::write(stopReads_.get(), &one, sizeof one);
    }

    bool writeInput(std::string_view bytes) override {
        const int fd = input_.get();
        if (fd < 0) return false;
        SigpipeSuppressed quiet;
        pollfd watched[2] = {{fd, POLLOUT, 0}, {stopReads_.get(), POLLIN, 0}};
        const nfds_t count = stopReads_.get() >= 0 ? 2 : 1;
        // The parent's end does not block: a write takes what fits and the wait for room
        // stays wakeable by stopReading.
        while (!bytes.empty()) {
            if (::poll(watched, count, -1) < 0 && errno != EINTR) return false;
            if (count == 2 && (watched[1].revents & POLLIN)) return false;
            if (!(watched[0].revents & (POLLOUT | POLLERR | POLLHUP))) continue;
            const ssize_t put = ::write(fd, bytes.data(), bytes.size());
            if (put < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                if (errno == EPIPE) quiet.raisedByThisThread();
                return false;
            }
            bytes.remove_prefix(static_cast<std::size_t>(put));
        }
        return true;
    }

    bool closeInput() override {
        if (input_.get() < 0) return false;
        return ::close(input_.release()) == 0;
    }

private:
    pid_t pid_;
    std::shared_ptr<LinuxProcessLauncher::Reaper> reaper_;
    Fd stopReads_;
    Fd exitNotice_;  // a pidfd for timed waits and, once dropped unreaped, for the reaper; -1 without pidfds
    Fd input_;       // the write end of a piped standard input
    std::array<Fd, 2> pipes_;
    std::mutex mutex_;
    std::optional<std::int32_t> status_;
};

// Adds the posix_spawn plan for one stream; `parentEnd` receives the read end of a pipe.
// Returns 0 or the error number of the failing call.
int planStream(posix_spawn_file_actions_t& actions, int target, const StdioTarget& how, Fd& parentEnd,
               Fd& childEnd) {
    switch (how.kind) {
        case StdioTarget::Kind::null:
            return posix_spawn_file_actions_addopen(&actions, target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY,
                                                    0);
        case StdioTarget::Kind::file:
            return posix_spawn_file_actions_addopen(&actions, target, how.path.c_str(),
                                                    O_WRONLY | O_APPEND | O_CREAT, 0600);
        case StdioTarget::Kind::pipe: {
            int ends[2];
            if (::pipe2(ends, O_CLOEXEC) != 0) return errno;
            // The child reads its input from the read end and writes its output to the write end.
            const bool input = target == 0;
            parentEnd = Fd(ends[input ? 1 : 0]);
            childEnd = Fd(ends[input ? 0 : 1]);
            if (input && ::fcntl(parentEnd.get(), F_SETFL, O_NONBLOCK) != 0) return errno;
            return posix_spawn_file_actions_adddup2(&actions, childEnd.get(), target);
        }
    }
    return EINVAL;
}

// The parent's ends of the piped streams, and the child's ends it closes once the child has them.
struct StreamEnds {
    Fd inWrite, inRead, outRead, outWrite, errRead, errWrite;
};

// The three standard streams as asked, and nothing else: descriptors this process opened
// without close-on-exec (by libraries, by the toolkit) must not leak into tools and the
// daemons they leave behind. A file for input is no plan: it reads the null device. The
// working directory comes last, so a file named for output is where the caller meant it.
int planStreams(posix_spawn_file_actions_t& actions, const LaunchSpec& spec, StreamEnds& ends) {
    const StdioTarget input = spec.standardInput.kind == StdioTarget::Kind::pipe ? StdioTarget::pipe()
                                                                                 : StdioTarget::nullDevice();
    if (int error = planStream(actions, 0, input, ends.inWrite, ends.inRead)) return error;
    if (int error = planStream(actions, 1, spec.standardOutput, ends.outRead, ends.outWrite)) return error;
    if (int error = planStream(actions, 2, spec.standardError, ends.errRead, ends.errWrite)) return error;
    if (int error = posix_spawn_file_actions_addclosefrom_np(&actions, 3)) return error;
    if (spec.workingDirectory) return posix_spawn_file_actions_addchdir_np(&actions, spec.workingDirectory->c_str());
    return 0;
}

}  // namespace

LinuxProcessLauncher::LinuxProcessLauncher() : reaper_(std::make_shared<Reaper>()) {}

LinuxProcessLauncher::~LinuxProcessLauncher() = default;

std::unique_ptr<ChildProcess> LinuxProcessLauncher::launch(const LaunchSpec& spec) {
    posix_spawn_file_actions_t actions;
    if (int error = posix_spawn_file_actions_init(&actions)) throw launchError(spec.executable, error);
    struct ActionsGuard {
        posix_spawn_file_actions_t* actions;
        ~ActionsGuard() { posix_spawn_file_actions_destroy(actions); }
    } guard{&actions};

    StreamEnds ends;
    if (int error = planStreams(actions, spec, ends)) throw launchError(spec.executable, error);

    std::vector<std::string> argvStore;
    argvStore.push_back(spec.executable);
    argvStore.insert(argvStore.end(), spec.arguments.begin(), spec.arguments.end());
    std::vector<char*> argv;
    for (auto& argument : argvStore) argv.push_back(argument.data());
    argv.push_back(nullptr);

    std::vector<std::string> envStore;
    std::vector<char*> envp;
    char** environment = environ;
    if (spec.environment) {
        for (const auto& [key, value] : *spec.environment) envStore.push_back(key + "=" + value);
        for (auto& entry : envStore) envp.push_back(entry.data());
        envp.push_back(nullptr);
        environment = envp.data();
    }

    posix_spawnattr_t attributes;
    if (int error = posix_spawnattr_init(&attributes)) throw launchError(spec.executable, error);
    // Children start with default signal handling, whatever this process ignores.
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attributes, &all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = 0;
    int result = ::posix_spawn(&pid, spec.executable.c_str(), &actions, &attributes, argv.data(),
                               environment);
    posix_spawnattr_destroy(&attributes);
    if (result != 0) throw launchError(spec.executable, result);
    return std::make_unique<LinuxChildProcess>(pid, std::move(ends.inWrite), std::move(ends.outRead),
                                               std::move(ends.errRead), reaper_);
}

}  // namespace pellora
