// Coroutines on the main thread.
//
// `Task<T>` is lazy and move-only: nothing runs until it is awaited (symmetric transfer
// hands control straight to the awaited frame and back). `spawn` starts a task on the main
// loop and returns a `TaskHandle`; cancelling it marks every frame of that task tree as
// cancelled and wakes whatever it awaits (a sleep, a callback, offloaded work, a request),
// which then throws `CancelledError`: the code after a cancelled await never runs.
// Everything here runs on the main thread; work for other threads goes through a WorkQueue
// (platform/WorkQueue.h), whose await resumes on the main thread.
#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/Error.h"
#include "base/EventLoop.h"

namespace pellora {

// Shared by all frames of one spawned task: the cancellation flag and the wake-ups of
// whatever the task is currently waiting on.
class TaskContext {
public:
    bool isCancelled() const { return cancelled_; }
    void cancel();

    // Registers a wake-up to run (once) on cancellation; returns a token for removal.
    std::size_t onCancel(std::function<void()> wake);
    void removeOnCancel(std::size_t token);

private:
    bool cancelled_ = false;
    std::size_t nextToken_ = 0;
    std::vector<std::pair<std::size_t, std::function<void()>>> wakes_;
};

namespace detail {

struct PromiseBase {
    std::shared_ptr<TaskContext> context;
    std::coroutine_handle<> continuation;
};

struct FinalAwaiter {
    bool await_ready() noexcept { return false; }
    template <typename P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> handle) noexcept {
        auto next = handle.promise().continuation;
        return next ? next : std::noop_coroutine();
    }
    void await_resume() noexcept {}
};

template <typename T>
struct Promise : PromiseBase {
    std::variant<std::monostate, T, std::exception_ptr> result;
    template <typename U>
    void return_value(U&& value) {
        result.template emplace<1>(std::forward<U>(value));
    }
    void unhandled_exception() { result.template emplace<2>(std::current_exception()); }
    T take() {
        if (result.index() == 2) std::rethrow_exception(std::get<2>(result));
        return std::move(std::get<1>(result));
    }
};

template <>
struct Promise<void> : PromiseBase {
    std::exception_ptr error;
    void return_void() {}
    void unhandled_exception() { error = std::current_exception(); }
    void take() {
        if (error) std::rethrow_exception(error);
    }
};

}  // namespace detail

template <typename T = void>
class [[nodiscard]] Task {
public:
    struct promise_type : detail::Promise<T> {
        Task get_return_object() {
            return Task(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        detail::FinalAwaiter final_suspend() noexcept { return {}; }
    };

    Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            if (handle_) handle_.destroy();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() {
        if (handle_) handle_.destroy();
    }

    struct Awaiter {
        std::coroutine_handle<promise_type> handle;
        bool await_ready() noexcept { return false; }
        template <typename P>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<P> caller) noexcept {
            handle.promise().context = caller.promise().context;
            handle.promise().continuation = caller;
            return handle;
        }
        T await_resume() { return handle.promise().take(); }
    };
    Awaiter operator co_await() && noexcept { return Awaiter{handle_}; }

private:
    explicit Task(std::coroutine_handle<promise_type> handle) : handle_(handle) {}
    std::coroutine_handle<promise_type> handle_;
};

// Handle of a spawned task: cancel it, ask whether it finished. Dropping the handle does
// not cancel; owners that must stop their work on destruction hold a `ScopedTask`.
class TaskHandle {
public:
    TaskHandle() = default;
    void cancel() const;
    bool isCancelled() const;
    bool isFinished() const;
    explicit operator bool() const { return state_ != nullptr; }

    struct State {
        std::shared_ptr<TaskContext> context = std::make_shared<TaskContext>();
        bool finished = false;
    };
    explicit TaskHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}

private:
    std::shared_ptr<State> state_;
};

// A task handle that cancels its task when destroyed or replaced.
class ScopedTask {
public:
    ScopedTask() = default;
    ScopedTask(TaskHandle handle) : handle_(std::move(handle)) {}  // NOLINT: implicit by design
    ScopedTask(ScopedTask&&) noexcept = default;
    ScopedTask& operator=(ScopedTask&& other) noexcept;
    ScopedTask(const ScopedTask&) = delete;
    ScopedTask& operator=(const ScopedTask&) = delete;
    ~ScopedTask() { handle_.cancel(); }

    const TaskHandle& handle() const { return handle_; }
    explicit operator bool() const { return static_cast<bool>(handle_); }
    void reset();

private:
    TaskHandle handle_;
};

// Starts `task` on the main loop (after what is already posted). An error escaping the task
// is logged, never rethrown into the loop.
TaskHandle spawn(Task<void> task);

// --- Awaitables that need the task's context ---------------------------------------------

namespace detail {

template <typename P>
TaskContext* contextOf(std::coroutine_handle<P> handle) {
    return handle.promise().context.get();
}

}  // namespace detail

// True when the current task has been cancelled. Never suspends.
struct CancellationProbe {
    bool cancelled = false;
    bool await_ready() noexcept { return false; }
    template <typename P>
    bool await_suspend(std::coroutine_handle<P> handle) noexcept {
        auto* context = detail::contextOf(handle);
        cancelled = context && context->isCancelled();
        return false;
    }
    bool await_resume() noexcept { return cancelled; }
};
inline CancellationProbe isCancelled() { return {}; }

// Suspends for `delay` on the main loop's clock. Throws CancelledError when the task is
// cancelled before or during the sleep.
class SleepAwaiter {
public:
    explicit SleepAwaiter(Duration delay) : delay_(delay) {}
    bool await_ready() noexcept { return false; }
    template <typename P>
    bool await_suspend(std::coroutine_handle<P> handle) {
        return suspend(handle, detail::contextOf(handle));
    }
    void await_resume();

private:
    struct Shared;
    bool suspend(std::coroutine_handle<> handle, TaskContext* context);
    Duration delay_;
    std::shared_ptr<Shared> shared_;
};
inline SleepAwaiter sleepFor(Duration delay) { return SleepAwaiter(delay); }

// Bridges a callback-style operation into a task: `start` receives a `resolve` function
// that must be called on the main thread with the result; only its first call counts.
// Cancelling the task ends the await at once with CancelledError, and a later answer is
// dropped.
template <typename T>
class CallbackAwaiter {
public:
    using Resolve = std::function<void(T)>;
    explicit CallbackAwaiter(std::function<void(Resolve)> start) : start_(std::move(start)) {}
    bool await_ready() noexcept { return false; }
    template <typename P>
    bool await_suspend(std::coroutine_handle<P> handle) {
        return suspend(handle, detail::contextOf(handle));
    }
    T await_resume() {
        if (context_) context_->removeOnCancel(token_);
        if (state_->cancelled) throw CancelledError();
        return std::move(*state_->value);
    }

private:
    struct State {
        std::coroutine_handle<> handle;
        bool starting = false;
        bool cancelled = false;
        std::optional<T> value;
        bool finished() const { return cancelled || value.has_value(); }
    };

    bool suspend(std::coroutine_handle<> handle, TaskContext* context) {
        if (context && context->isCancelled()) {
            state_->cancelled = true;
            return false;
        }
        auto state = state_;
        state->handle = handle;
        state->starting = true;
        start_([state](T value) {
            if (state->finished()) return;
            state->value.emplace(std::move(value));
            if (!state->starting) state->handle.resume();
        });
        state->starting = false;
        // Answered synchronously: carry on without suspending.
        if (state->finished()) return false;
        if (context) {
            context_ = context;
            token_ = context->onCancel([state] {
                if (state->finished()) return;
                state->cancelled = true;
                auto resumed = state->handle;
                EventLoop::main().post([resumed] { resumed.resume(); });
            });
        }
        return true;
    }

    std::function<void(Resolve)> start_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
    TaskContext* context_ = nullptr;
    std::size_t token_ = 0;
};
template <typename T>
CallbackAwaiter<T> awaitCallback(std::function<void(std::function<void(T)>)> start) {
    return CallbackAwaiter<T>(std::move(start));
}

// Awaits `task` as if nobody could cancel it: the task runs in a context of its own, so
// its sleeps and waits see no cancellation of the awaiting task. For the few waits that
// must run to their end whatever happens to their caller.
template <typename T>
class IgnoringCancellationAwaiter {
public:
    explicit IgnoringCancellationAwaiter(Task<T> task)
        : task_(std::move(task)), inner_(std::move(task_).operator co_await()) {}
    bool await_ready() noexcept { return false; }
    template <typename P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> caller) noexcept {
        auto next = inner_.await_suspend(caller);
        inner_.handle.promise().context = std::make_shared<TaskContext>();
        return next;
    }
    T await_resume() { return inner_.await_resume(); }

private:
    Task<T> task_;
    typename Task<T>::Awaiter inner_;
};
template <typename T>
IgnoringCancellationAwaiter<T> ignoringCancellation(Task<T> task) {
    return IgnoringCancellationAwaiter<T>(std::move(task));
}

}  // namespace pellora
