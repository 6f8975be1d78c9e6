// The URL loader on libcurl: one transfer thread the client owns drives every GET through a
// single multi handle, and each result is handed back to the main loop. Starting a request
// therefore costs a wake-up of that thread, not a thread of its own. Each request still
// stands alone: a connection of its own, closed when it ends, and a fresh name lookup.
// Destroying the client cancels the requests still running (their completions report
// cancelled) and waits for the thread. Redirects are never followed; transport failures
// carry the URL-loading error codes. Created on the main thread by main() and shared.
#pragma once

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/HttpClient.h"

namespace pellora {

class CurlHttpClient final : public HttpClient {
public:
    CurlHttpClient();
    ~CurlHttpClient() override;
    CurlHttpClient(const CurlHttpClient&) = delete;
    CurlHttpClient& operator=(const CurlHttpClient&) = delete;

    std::shared_ptr<Cancellable> get(const HttpRequest& request,
                                     std::function<void(HttpResult)> completion) override;

private:
    class Multi;
    struct Transfer;

    // The transfer thread's loop and its steps; everything curl happens on that thread.
    void run();
    bool admitPending();
    void finishCompleted();
    void finishStalled();
    void finishAll(const HttpTransportError& error);
    using Transfers = std::vector<std::unique_ptr<Transfer>>;
    Transfers::iterator finish(Transfers::iterator transfer, HttpResult result);

    std::shared_ptr<Multi> multi_;
    std::mutex mutex_;
    Transfers pending_;      // guarded by mutex_
    bool stopping_ = false;  // guarded by mutex_
    Transfers active_;       // transfer thread only
    std::thread thread_;
};

}  // namespace pellora
