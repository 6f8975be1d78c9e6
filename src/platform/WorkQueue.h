// Where blocking work runs: tool runs and process discovery on the utility queue, the
// installer run on the default queue. Off the main thread in the application; inline or
// held by the test in unit tests, so virtual time stays exact. Owned by main() (or a test)
// and shared by the objects that offload work.
#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <variant>

#include "base/EventLoop.h"
#include "base/Task.h"

namespace pellora {

// What one piece of work sees of the queue it runs on. The work reads it on its own
// thread; cancel() may be called from any thread.
class WorkContext {
public:
    virtual ~WorkContext() = default;
    // Tells the work that nobody waits for it any more (its task was cancelled, or the
    // queue is shutting down). Work that loops or waits should end soon after.
    virtual void cancel() = 0;
    virtual bool isCancelled() const = 0;
    // Waits `delay` on the queue's clock; returns false at once when cancelled.
    virtual bool pause(Duration delay) = 0;
    // The queue's monotonic clock: deadlines of work that polls.
    virtual Duration uptime() const = 0;
};

class WorkQueue {
public:
    // Utility: tool runs and process discovery. Standard: the default quality of service
    // (the installer run and its readers).
    enum class Priority { utility, standard };

    virtual ~WorkQueue() = default;
    // Runs `work` somewhere, then `completion` on the main loop. Called on the main thread.
    // Throws when no worker can be started (nothing runs then).
    virtual std::shared_ptr<WorkContext> dispatch(std::function<void(WorkContext&)> work,
                                                  std::function<void()> completion) = 0;
};

// Awaits `work` run on `queue` and resumes the awaiting task on the main loop with its
// result or exception. Cancelling the task cancels the work's context and ends the await
// with CancelledError, the work's result dropped: work that takes the context is awaited
// until it has wound down (it owns things to clean up and notices at once); other work is
// abandoned at once. The state lives in shared ownership with the queued closures, so
// nothing refers to a temporary of the co_await expression once the task is suspended.
template <typename F>
class OffloadAwaiter {
public:
    static constexpr bool kTakesContext = std::is_invocable_v<F, WorkContext&>;
    using Result = typename std::conditional_t<kTakesContext, std::invoke_result<F, WorkContext&>,
                                      std::invoke_result<F>>::type;

    OffloadAwaiter(WorkQueue& queue, F work) : queue_(queue), work_(std::move(work)) {}
    bool await_ready() noexcept { return false; }
    template <typename P>
    bool await_suspend(std::coroutine_handle<P> handle) {
        return suspend(handle, detail::contextOf(handle));
    }
    Result await_resume() {
        if (context_) context_->removeOnCancel(token_);
        if (state_->cancelled) throw CancelledError();
        if (state_->outcome.index() == 2) std::rethrow_exception(std::get<2>(state_->outcome));
        if constexpr (!std::is_void_v<Result>) return std::move(std::get<1>(state_->outcome));
    }

private:
    using Stored = std::conditional_t<std::is_void_v<Result>, std::monostate, Result>;
    struct State {
        std::coroutine_handle<> handle;
        bool dispatching = false;
        bool finished = false;
        bool cancelled = false;
        std::variant<std::monostate, Stored, std::exception_ptr> outcome;
    };

    static void runWork(F& work, State& state, WorkContext& context) {
        try {
            if constexpr (std::is_void_v<Result>) {
                if constexpr (kTakesContext) work(context); else work();
                state.outcome.template emplace<1>();
            } else if constexpr (kTakesContext) {
                state.outcome.template emplace<1>(work(context));
            } else {
                state.outcome.template emplace<1>(work());
            }
        } catch (...) {
            state.outcome.template emplace<2>(std::current_exception());
        }
    }

    bool suspend(std::coroutine_handle<> handle, TaskContext* context) {
        if (context && context->isCancelled()) {
            state_->cancelled = true;
            return false;
        }
        auto state = state_;
        state->handle = handle;
        state->dispatching = true;
        // The work writes its outcome into `result` on its own thread; the completion
        // moves it over on the main loop, where `state` is read.
        auto result = std::make_shared<State>();
        auto job = queue_.dispatch(
            [work = std::move(work_), result](WorkContext& on) mutable { runWork(work, *result, on); },
            [state, result] {
                if (state->finished) return;
                state->finished = true;
                state->outcome = std::move(result->outcome);
                if (!state->dispatching) state->handle.resume();
            });
        state->dispatching = false;
        // A queue that ran everything inline: carry on without suspending.
        if (state->finished) return false;
        if (context) {
            context_ = context;
            token_ = context->onCancel([state, job] {
                if (state->finished) return;
                state->cancelled = true;
                job->cancel();
                if constexpr (!kTakesContext) {
                    // Abandoned: resume from the loop, not from inside whoever called cancel().
                    state->finished = true;
                    auto resumed = state->handle;
                    EventLoop::main().post([resumed] { resumed.resume(); });
                }  // else resumed by its completion, once the work wound down
            });
        }
        return true;
    }

    WorkQueue& queue_;
    F work_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
    TaskContext* context_ = nullptr;
    std::size_t token_ = 0;
};

// Runs `work` (callable with no arguments or with the WorkContext&) on `queue`; `co_await`
// the result.
template <typename F>
OffloadAwaiter<F> offload(WorkQueue& queue, F work) {
    return OffloadAwaiter<F>(queue, std::move(work));
}

}  // namespace pellora
