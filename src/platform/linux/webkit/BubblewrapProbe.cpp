#include "platform/linux/webkit/BubblewrapProbe.h"

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/Log.h"

extern char** environ;

namespace pellora {

// What the main thread knows of the probe; shared with the announcement on its way.
struct BubblewrapProbe::State {
    bool announced = false;
    bool sandboxWorks = false;
    std::vector<std::function<void(bool)>> waiting;

    void announce(const std::optional<std::string>& failure) {
        announced = true;
        sandboxWorks = !failure;
        logLine(failure ? "[Browser] sandbox off (" + *failure + ")" : "[Browser] sandbox on");
        for (auto& then : std::exchange(waiting, {})) then(sandboxWorks);
    }
};

namespace {

// Waits for `pid` at most `limit`, killing it then; its wait status, or absent after a kill.
std::optional<int> waitAtMost(pid_t pid, std::chrono::milliseconds limit) {
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    bool exited = true;
    if (pidfd >= 0) {
        pollfd exit{pidfd, POLLIN, 0};
        int ready;
        do ready = ::poll(&exit, 1, static_cast<int>(limit.count()));
        while (ready < 0 && errno == EINTR);
        exited = ready > 0;
        ::close(pidfd);
    }
    if (!exited) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!exited) return std::nullopt;
    return status;
}

// Runs bwrap as WebKit's sandbox would need it to work: every namespace unshared, the
// root read-only, a fresh /proc and /dev. Absent when it works, else why not.
std::optional<std::string> probe(const std::filesystem::path& program) {
    if (::access(program.c_str(), X_OK) != 0) return "bwrap missing";
    std::vector<std::string> arguments{program.string(), "--ro-bind", "/", "/", "--proc", "/proc", "--dev", "/dev",
                                       "--unshare-all", "--die-with-parent", "/bin/true"};
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return "bwrap cannot start";
    const auto status = waitAtMost(pid, BubblewrapProbe::kProbeLimit);
    if (!status) return "bwrap timed out";
    if (WIFEXITED(*status) && WEXITSTATUS(*status) == 0) return std::nullopt;
    if (WIFEXITED(*status)) return "bwrap failed: exit " + std::to_string(WEXITSTATUS(*status));
    return "bwrap failed: signal " + std::to_string(WTERMSIG(*status));
}

}  // namespace

BubblewrapProbe::BubblewrapProbe(std::filesystem::path program)
    : program_(std::move(program)), state_(std::make_shared<State>()) {}

BubblewrapProbe::~BubblewrapProbe() {
    if (worker_.joinable()) worker_.join();
}

void BubblewrapProbe::start() {
    if (worker_.joinable()) return;
    worker_ = std::thread([program = program_, state = state_] {
        struct Announcement {
            std::shared_ptr<State> state;
            std::optional<std::string> failure;
        };
        // The answer travels to the main thread with the announcement, so nothing else is
        // shared between the threads.
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                auto* announcement = static_cast<Announcement*>(data);
                announcement->state->announce(announcement->failure);
                return G_SOURCE_REMOVE;
            },
            new Announcement{state, probe(program)}, [](gpointer data) { delete static_cast<Announcement*>(data); });
    });
}

void BubblewrapProbe::whenAnswered(std::function<void(bool sandboxWorks)> then) {
    start();
    if (state_->announced) then(state_->sandboxWorks);
    else state_->waiting.push_back(std::move(then));
}

}  // namespace pellora
