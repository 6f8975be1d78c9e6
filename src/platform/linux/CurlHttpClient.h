// The URL loader on libcurl: each GET runs on a worker thread of a queue the client owns and
// its result is handed back to the main loop. Destroying the client cancels the requests
// still running and waits for their threads. Redirects are never followed; transport
// failures carry the URL-loading error codes. Created on the main thread by main() and
// shared.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "platform/HttpClient.h"
#include "platform/posix/ThreadWorkQueue.h"

namespace pellora {

class CurlHttpClient final : public HttpClient {
public:
    CurlHttpClient();
    ~CurlHttpClient() override;
    std::shared_ptr<Cancellable> get(const HttpRequest& request,
                                     std::function<void(HttpResult)> completion) override;

    // The blocking exchange itself (what the worker runs); `cancelled` is polled during it.
    static HttpResult perform(const HttpRequest& request, const std::atomic<bool>& cancelled);

private:
    std::vector<std::weak_ptr<Cancellable>> requests_;  // main thread only
    ThreadWorkQueue queue_{WorkQueue::Priority::standard};
};

}  // namespace pellora
