/*
 * Answers each get from the test's `respond` function, or with a cannot-connect failure when none
 * is set. The answer is shaped as a real client would shape it (URL, body limit, body file) and is
 * then delivered later on the main event loop. The returned handle lets the caller cancel before
 * that delivery.
 */
#include "FakeHttpClient.h"

#include <fstream>

#include "base/EventLoop.h"

namespace pellora {

namespace {

struct FakeRequest final : HttpClient::Cancellable {
    FakeHttpClient* owner = nullptr;
    bool cancelled = false;
    bool answered = false;
    // A second cancel, or a cancel after delivery, does nothing, and only the first cancel
    // increments cancellations.
    void cancel() override {
        if (cancelled || answered) return;
        cancelled = true;
        ++owner->cancellations;
    }
};

}  // namespace

HttpResult FakeHttpClient::status(int code, std::string body) {
    HttpResult result;
    result.response = HttpResponse{};
    result.response->statusCode = code;
    result.response->body = std::move(body);
    return result;
}

HttpResult FakeHttpClient::failure(int code, std::string description) {
    HttpResult result;
    result.error = HttpTransportError{code, std::move(description)};
    return result;
}

std::shared_ptr<HttpClient::Cancellable> FakeHttpClient::get(const HttpRequest& request,
                                                             std::function<void(HttpResult)> completion) {
    requests.push_back(request);
    auto pending = std::make_shared<FakeRequest>();
    pending->owner = this;
    HttpResult answer = respond ? respond(request)
                                : failure(HttpTransportError::cannotConnectToHost, "Could not connect to the server.");
    // A response with no URL takes the request's URL.
    if (answer.response && answer.response->url.empty()) answer.response->url = request.url;
    // Like the real client, a body over the limit is cut one byte past it.
    if (answer.response && request.bodyLimit && answer.response->body.size() > *request.bodyLimit)
        answer.response->body.resize(*request.bodyLimit + 1);
    // Measured before a file write clears the body, so progress reports the bytes written. With a
    // 10-byte limit and a 15-byte body, the body becomes 11 bytes, one past the limit.
    const std::size_t bodySize = answer.response ? answer.response->body.size() : 0;
    // A body meant for a file goes there, as the real client writes it.
    if (answer.response && request.bodyFile) {
        std::ofstream file(*request.bodyFile, std::ios::binary | std::ios::trunc);
        file << answer.response->body;
        // If the write fails, the whole answer becomes a write failure; if it succeeds, the body
        // is cleared because its bytes are now in the file.
        if (!file.flush()) answer = failure(HttpTransportError::cannotWriteToFile, "Could not write the file.");
        else answer.response->body.clear();
    }
    // Never delivered inside get, so the caller holds the handle before the completion runs.
    EventLoop::main().post([pending, answer = std::move(answer), completion = std::move(completion),
                            progress = request.onProgress, bodySize]() mutable {
        // The whole body arrives at once: one progress report, before the completion.
        if (progress && answer.response && !pending->cancelled) progress(bodySize);
        pending->answered = true;
        // A cancelled request still gets its completion, carrying a cancelled error and with no
        // progress report.
        if (pending->cancelled) answer = failure(HttpTransportError::cancelled, "cancelled");
        completion(std::move(answer));
    });
    return pending;
}

}  // namespace pellora
