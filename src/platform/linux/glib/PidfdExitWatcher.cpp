#include "platform/linux/glib/PidfdExitWatcher.h"

#include <glib-unix.h>
#include <glib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/EventLoop.h"

namespace pellora {

namespace {

// Shared by the watch and the GLib source; the source's copy goes with the source.
struct WatchState {
    int fd = -1;
    guint sourceId = 0;
    std::function<void()> onExit;
    ~WatchState() {
        if (fd >= 0) close(fd);
    }
};

class PidfdWatch final : public ProcessExitWatcher::Watch {
public:
    explicit PidfdWatch(std::shared_ptr<WatchState> state) : state_(std::move(state)) {}
    ~PidfdWatch() override {
        state_->onExit = nullptr;
        if (state_->sourceId != 0) g_source_remove(state_->sourceId);
    }
    PidfdWatch(const PidfdWatch&) = delete;
    PidfdWatch& operator=(const PidfdWatch&) = delete;

private:
    std::shared_ptr<WatchState> state_;
};

// Fires once; the callback may drop the watch, so the source forgets itself first.
gboolean pidfdReadable(gint, GIOCondition, gpointer data) {
    auto& state = *static_cast<std::shared_ptr<WatchState>*>(data);
    state->sourceId = 0;
    auto onExit = std::move(state->onExit);
    state->onExit = nullptr;
    if (onExit) onExit();
    return G_SOURCE_REMOVE;
}

void releaseState(gpointer data) { delete static_cast<std::shared_ptr<WatchState>*>(data); }

// A process that is already gone is reported through the loop, like any other exit.
class ExitedWatch final : public ProcessExitWatcher::Watch {
public:
    explicit ExitedWatch(std::function<void()> onExit) : alive_(std::make_shared<bool>(true)) {
        EventLoop::main().post([alive = std::weak_ptr<bool>(alive_), onExit = std::move(onExit)] {
            if (alive.lock()) onExit();
        });
    }

private:
    std::shared_ptr<bool> alive_;
};

}  // namespace

std::unique_ptr<ProcessExitWatcher::Watch> PidfdExitWatcher::watch(std::int32_t pid, std::function<void()> onExit) {
    const long fd = syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0U);
    if (fd < 0) {
        if (errno == ESRCH) return std::make_unique<ExitedWatch>(std::move(onExit));
        return nullptr;  // an old kernel, or not allowed: polling covers it
    }
    auto state = std::make_shared<WatchState>();
    state->fd = static_cast<int>(fd);
    state->onExit = std::move(onExit);
    state->sourceId = g_unix_fd_add_full(G_PRIORITY_DEFAULT, state->fd, G_IO_IN, pidfdReadable,
                                         new std::shared_ptr<WatchState>(state), releaseState);
    return std::make_unique<PidfdWatch>(std::move(state));
}

}  // namespace pellora
