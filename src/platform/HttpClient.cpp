/*
 * Turns HttpClient's callback-based get into the awaitable fetch, and looks up response headers by
 * name. fetch co_awaits a FetchAwaiter, which starts the request when it suspends and registers a
 * cancel callback with the task's context. The coroutine is then resumed either by the request's
 * completion or, after cancellation, from a task posted to the main loop. Both callbacks hold the
 * same State, and whichever of result or cancellation arrives first decides the outcome.
 */
#include "platform/HttpClient.h"

#include "base/Strings.h"

namespace pellora {

std::optional<std::string> HttpResponse::header(const std::string& name) const {
    // Stored names are lower case, so the lookup lowercases its argument: header("Content-Type")
    // finds "content-type".
    auto found = headers.find(asciiLowercase(name));
    if (found == headers.end()) return std::nullopt;
    return found->second;
}

namespace {

// Suspends until the request completes. Cancelling the awaiting task cancels the request
// and ends the await at once with CancelledError; the request's own completion is dropped.
class FetchAwaiter {
public:
    FetchAwaiter(HttpClient& client, HttpRequest request)
        : client_(client), request_(std::move(request)) {}
    bool await_ready() noexcept { return false; }
    template <typename P>
    bool await_suspend(std::coroutine_handle<P> handle) {
        return suspend(handle, detail::contextOf(handle));
    }
    HttpResult await_resume() {
        if (context_) context_->removeOnCancel(token_);
        if (state_->cancelled) throw CancelledError();
        return std::move(*state_->result);
    }

private:
    struct State {
        std::coroutine_handle<> handle;
        // True while get() runs: a completion delivered inside that call only stores its result,
        // and suspend then returns false, so the coroutine carries on without a nested resume.
        bool starting = true;
        bool cancelled = false;
        std::optional<HttpResult> result;
        bool finished() const { return cancelled || result.has_value(); }
    };

    bool suspend(std::coroutine_handle<> handle, TaskContext* context) {
        if (context && context->isCancelled()) {
            state_->cancelled = true;
            return false;
        }
        state_->handle = handle;
        auto state = state_;
        auto request = client_.get(request_, [state](HttpResult result) {
            if (state->finished()) return;
            state->result = std::move(result);
            if (!state->starting) state->handle.resume();
        });
        state_->starting = false;
        if (state_->finished()) return false;
        if (context) {
            context_ = context;
            token_ = context->onCancel([state, request] {
                if (state->finished()) return;
                state->cancelled = true;
                request->cancel();
                // Resume from the loop, not from inside whoever called cancel().
                auto resumed = state->handle;
                EventLoop::main().post([resumed] { resumed.resume(); });
            });
        }
        return true;
    }

    HttpClient& client_;
    HttpRequest request_;
    // Shared so that the completion and cancel callbacks can still reach it after the awaiter is
    // gone.
    std::shared_ptr<State> state_ = std::make_shared<State>();
    TaskContext* context_ = nullptr;
    std::size_t token_ = 0;
};

}  // namespace

Task<HttpResult> fetch(HttpClient& client, HttpRequest request) {
    FetchAwaiter awaiter(client, std::move(request));  // named: gcc 12 destroys some co_await temporaries twice
    auto result = co_await awaiter;
    co_return result;
}

}  // namespace pellora
