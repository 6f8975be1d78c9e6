/*
 * Checks that cancelling a spawned task while it awaits fetch reaches the client as one
 * cancellation and surfaces as CancelledError at the await, so the assignment after it never runs.
 */
#include <gtest/gtest.h>

#include <optional>

#include "base/VirtualEventLoop.h"
#include "fakes/FakeHttpClient.h"
#include "platform/HttpClient.h"

using namespace pellora;

namespace {

TEST(HttpFetchTest, CancellingTheTaskCancelsTheRequestAndSkipsTheCodeAfterTheAwait) {
    VirtualEventLoop loop;
    MainLoopScope scope{loop};
    FakeHttpClient http;
    http.respond = [](const HttpRequest&) { return FakeHttpClient::status(200); };
    std::optional<HttpResult> result;
    bool cancelled = false;
    // References are passed as parameters, not captures, because the lambda is a temporary and its
    // captures would not outlive it.
    auto handle = spawn([](FakeHttpClient& client, std::optional<HttpResult>& out, bool& sawCancel) -> Task<void> {
        try {
            HttpRequest request;
            request.url = "http://localhost:9811/";
            out = co_await fetch(client, request);
        } catch (const CancelledError&) {
            sawCancel = true;
        }
    }(http, result, cancelled));
    // Start the request, then cancel before its answer is delivered.
    loop.post([&] { handle.cancel(); });
    loop.runUntilIdle();
    EXPECT_EQ(http.requests.size(), 1u);
    EXPECT_EQ(http.cancellations, 1);
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(result.has_value());
    EXPECT_TRUE(handle.isFinished());
}

}  // namespace
