/*
 * Runs CurlHttpClient against local scripted servers, driving each GET either through the fetch
 * coroutine or through client_.get with a callback, then pumping the VirtualEventLoop in real time
 * until an answer arrives. The tests pin down which outcomes are responses and which are transport
 * errors. They cover request and resource timeouts, cancellation through the pending handle,
 * through the awaiting task and through destroying the client, and TLS failure codes. They also
 * cover bodies cut by bodyLimit and bodies written to a file.
 */
#include "platform/linux/net/CurlHttpClient.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/wait.h>

#include <chrono>
#include <random>

#include "base/Files.h"
#include "base/Task.h"
#include "base/VirtualEventLoop.h"
#include "integration/platform/ScriptedHttpServer.h"
#include "integration/platform/SelfSignedTlsServer.h"
#include "integration/platform/TempHome.h"

namespace pellora {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedHttpServer;
using testing::SelfSignedTlsServer;
using testing::unusedPort;
using testing::waitInRealTime;
using Seconds = std::chrono::duration<double>;
using Clock = std::chrono::steady_clock;

// Both timeouts are in seconds: requestTimeout bounds each stretch of silence and resourceTimeout
// the whole exchange. The defaults of 5 and 30 keep ordinary cases far from either.
HttpRequest requestFor(const std::string& url, double requestTimeout = 5, double resourceTimeout = 30) {
    HttpRequest request;
    request.url = url;
    request.requestTimeout = requestTimeout;
    request.resourceTimeout = resourceTimeout;
    return request;
}

// If the spawned task is cancelled at the await, the assignment to `out` never runs; the
// task-cancellation test relies on `out` staying empty.
Task<void> fetchInto(HttpClient& client, HttpRequest request, std::optional<HttpResult>& out) {
    out = co_await fetch(client, std::move(request));
}

class CurlHttpClientTest : public ::testing::Test {
protected:
    // If nothing arrives before the limit, result stays default, with neither response nor error,
    // so the callers' has_value checks fail. took is real time measured from just before the call.
    struct Outcome {
        HttpResult result;
        Seconds took{0};
        int completions = 0;
    };

    // One GET through the port, waited for in real time; completions are counted for a
    // moment longer so a second one would show.
    Outcome getAndWait(const HttpRequest& request, std::chrono::milliseconds limit = 5s) {
        Outcome outcome;
        std::optional<HttpResult> result;
        const auto started = Clock::now();
        // The callback captures locals by reference; runUntil below keeps this frame alive until
        // it fires or the limit passes.
        client_.get(request, [&](HttpResult answer) {
            ++outcome.completions;
            result = std::move(answer);
        });
        // EXPECT rather than ASSERT, so a timed-out wait still returns an Outcome and the caller's
        // own checks report what is missing.
        EXPECT_TRUE(loop_.runUntil([&] { return result.has_value(); }, limit)) << request.url;
        outcome.took = Clock::now() - started;
        if (result) outcome.result = std::move(*result);
        return outcome;
    }

    // ASSERT only leaves this helper, so the calling test goes on after a missing error.
    static void expectError(const HttpResult& result, int code) {
        EXPECT_FALSE(result.response.has_value());
        ASSERT_TRUE(result.error.has_value());
        EXPECT_EQ(result.error->code, code) << result.error->description;
        EXPECT_FALSE(result.error->description.empty());
    }

    // Declaration order matters: scope_ is built from loop_ after it, and members are destroyed in
    // reverse, so scope_ ends before loop_ does.
    VirtualEventLoop loop_;
    MainLoopScope scope_{loop_};
    CurlHttpClient client_;
    ScriptedHttpServer server_;
};

TEST_F(CurlHttpClientTest, FetchDeliversStatusHeadersAndBodyAndSendsTheRequestHeaders) {
    server_.route("/api/pellora/desktop/handshake",
                  ScriptedHttpServer::answer(200, R"({"product":"pellora"})",
                                             {{"Content-Type", "application/json"}, {"X-Engine-Version", "1.4.2"}}));
    auto request = requestFor(server_.url("/api/pellora/desktop/handshake"));
    // A custom header, checked below in the raw request head the server recorded.
    request.headers["X-Pellora-Probe"] = "yes";

    std::optional<HttpResult> result;
    spawn(fetchInto(client_, request, result));
    ASSERT_TRUE(loop_.runUntil([&] { return result.has_value(); }, 5s));

    // The description is streamed only on failure, when an error is expected in place of the
    // response.
    ASSERT_TRUE(result->response.has_value()) << result->error->description;
    EXPECT_FALSE(result->error.has_value());
    const HttpResponse& response = *result->response;
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(response.body, R"({"product":"pellora"})");
    EXPECT_EQ(response.url, request.url);  // the handshake compares these
    // The headers map is read by a lowercase key although the server sent mixed case, while
    // header() is expected to find Content-Type as written and to give nullopt for an absent name.
    EXPECT_EQ(response.headers.at("x-engine-version"), "1.4.2");
    EXPECT_EQ(response.header("Content-Type"), "application/json");
    EXPECT_EQ(response.header("X-Missing"), std::nullopt);
    const auto heads = server_.requestsFor("/api/pellora/desktop/handshake");
    ASSERT_EQ(heads.size(), 1u);
    // Exactly one request head is expected: a GET line for the path with HTTP/1.1, and the probe
    // header ending in CRLF.
    EXPECT_TRUE(heads[0].starts_with("GET /api/pellora/desktop/handshake HTTP/1.1\r\n")) << heads[0];
    EXPECT_NE(heads[0].find("X-Pellora-Probe: yes\r\n"), std::string::npos) << heads[0];
}

TEST_F(CurlHttpClientTest, ErrorStatusesAndRedirectsAreResponsesAndRedirectsAreNotFollowed) {
    const std::string target = server_.url("/target");
    server_.route("/target", ScriptedHttpServer::answer(200, "followed"));
    struct Case {
        const char* path;
        int status;
        std::map<std::string, std::string> headers;
    };
    // Error statuses and three kinds of redirect are all expected as plain responses carrying
    // their own body and Location. The redirects use an absolute URL, an https URL and a relative
    // path.
    const std::vector<Case> cases = {
        {"/starting", 503, {}},
        {"/missing", 404, {}},
        {"/moved", 302, {{"Location", target}}},
        {"/to-https", 301, {{"Location", server_.url("/target", "https")}}},
        {"/relative", 307, {{"Location", "/target"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        server_.route(c.path, ScriptedHttpServer::answer(c.status, "answer " + std::to_string(c.status), c.headers));
        const auto request = requestFor(server_.url(c.path));
        const auto outcome = getAndWait(request);
        ASSERT_TRUE(outcome.result.response.has_value());
        EXPECT_FALSE(outcome.result.error.has_value());
        EXPECT_EQ(outcome.result.response->statusCode, c.status);
        EXPECT_EQ(outcome.result.response->body, "answer " + std::to_string(c.status));
        EXPECT_EQ(outcome.result.response->url, request.url);
        if (c.headers.contains("Location"))
            EXPECT_EQ(outcome.result.response->header("location"), c.headers.at("Location"));
    }
    // /target records any request it gets, so an empty list shows that no Location, not even the
    // relative one, was fetched.
    EXPECT_TRUE(server_.requestsFor("/target").empty());
}

TEST_F(CurlHttpClientTest, TransportFailuresAreErrorsNotResponses) {
    server_.route("/hang-up", ScriptedHttpServer::hangUp());
    // unusedPort supplies a port with no listener, so the connection is refused and must map to
    // cannotConnectToHost.
    const std::string closedPort = "http://127.0.0.1:" + std::to_string(unusedPort()) + "/";
    const auto refused = getAndWait(requestFor(closedPort));
    expectError(refused.result, HttpTransportError::cannotConnectToHost);

    const auto hungUp = getAndWait(requestFor(server_.url("/hang-up")));
    EXPECT_FALSE(hungUp.result.response.has_value());
    ASSERT_TRUE(hungUp.result.error.has_value());
    // Only the class of the hang-up error is pinned: it must not count as a secure connection
    // failure; its exact code is left open.
    EXPECT_FALSE(hungUp.result.error->isSecureConnectionFailure());
}

TEST_F(CurlHttpClientTest, SilenceTimesOutAfterTheRequestTimeout) {
    server_.route("/silent", ScriptedHttpServer::silence());
    // The server never answers, so only the 0.5 s request timeout can end this; the elapsed time
    // must fall between 0.45 and 0.9 s.
    const auto outcome = getAndWait(requestFor(server_.url("/silent"), 0.5));
    expectError(outcome.result, HttpTransportError::timedOut);
    EXPECT_GE(outcome.took.count(), 0.45);
    EXPECT_LT(outcome.took.count(), 0.9) << "a 1-second probe must not take much longer than a second";
}

// The request timeout bounds each silence, the resource timeout the whole exchange.
TEST_F(CurlHttpClientTest, RequestTimeoutIsPerSilenceAndResourceTimeoutIsForTheWhole) {
    const std::string body(6, 'x');
    ScriptedHttpServer::Script dribble = {{0ms, ScriptedHttpServer::head(200, body.size())}};
    // dribble sends the head at once and then one byte every 150 ms. No gap reaches the 0.4 s
    // request timeout, but the body takes about 0.9 s in all, longer than a 0.5 s resource
    // timeout.
    for (char c : body) dribble.push_back({150ms, std::string(1, c)});
    // stall sends the head and three bytes at once, then stays silent 900 ms before the last
    // three, so a 0.4 s request timeout expires mid-body.
    ScriptedHttpServer::Script stall = {{0ms, ScriptedHttpServer::head(200, body.size()) + "xxx"}, {900ms, "xxx"}};
    server_.route("/dribble", dribble);
    server_.route("/stall", stall);
    struct Case {
        const char* name;
        std::string path;
        double requestTimeout;
        double resourceTimeout;
        bool succeeds;
    };
    const std::vector<Case> cases = {
        {"steady trickle outlasting the request timeout", "/dribble", 0.4, 30, true},
        {"steady trickle outlasting the resource timeout", "/dribble", 0.4, 0.5, false},
        {"silence mid-body", "/stall", 0.4, 30, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto outcome = getAndWait(requestFor(server_.url(c.path), c.requestTimeout, c.resourceTimeout));
        if (c.succeeds) {
            ASSERT_TRUE(outcome.result.response.has_value()) << outcome.result.error->description;
            EXPECT_EQ(outcome.result.response->body, body);
        } else {
            expectError(outcome.result, HttpTransportError::timedOut);
            // Both scripts finish after about 0.9 s, so a failure before 0.85 s shows the timeout
            // cut them rather than the end of the data.
            EXPECT_LT(outcome.took.count(), 0.85);
        }
    }
}

TEST_F(CurlHttpClientTest, CancellingThePendingRequestReportsCancelledOnceAndPromptly) {
    server_.route("/silent", ScriptedHttpServer::silence());
    std::optional<HttpResult> result;
    int completions = 0;
    // With a 10 s request timeout, only the cancel can end this within the checked half second.
    auto pending = client_.get(requestFor(server_.url("/silent"), 10), [&](HttpResult answer) {
        ++completions;
        result = std::move(answer);
    });
    // Waiting until the server has seen the request makes the cancel hit a transfer in flight.
    ASSERT_TRUE(waitInRealTime([&] { return server_.requestsFor("/silent").size() == 1; }));
    const auto cancelledAt = Clock::now();
    pending->cancel();
    ASSERT_TRUE(loop_.runUntil([&] { return result.has_value(); }, 5s));
    EXPECT_LT(Seconds(Clock::now() - cancelledAt).count(), 0.5);
    expectError(*result, HttpTransportError::cancelled);
    pending->cancel();  // a second cancel after completion changes nothing
    // Pumps the loop 300 ms longer so a second completion, after both cancels, would be counted.
    loop_.runUntil([&] { return completions > 1; }, 300ms);
    EXPECT_EQ(completions, 1);
}

TEST_F(CurlHttpClientTest, CancellingTheFetchingTaskEndsItPromptlyWithoutItsContinuation) {
    server_.route("/silent", ScriptedHttpServer::silence());
    // Both orders are checked: cancelling before the task first runs, and cancelling once the
    // request has reached the server.
    for (const bool beforeItStarts : {false, true}) {
        SCOPED_TRACE(beforeItStarts ? "cancelled before the fetch starts" : "cancelled while waiting");
        std::optional<HttpResult> result;
        const auto started = Clock::now();
        TaskHandle handle = spawn(fetchInto(client_, requestFor(server_.url("/silent"), 10), result));
        if (beforeItStarts) {
            handle.cancel();
        } else {
            // The count is taken first because /silent keeps requests from the earlier pass;
            // runUntilIdle lets the task start its fetch, then the wait needs a new request.
            const auto seen = server_.requestsFor("/silent").size();
            loop_.runUntilIdle();
            ASSERT_TRUE(waitInRealTime([&] { return server_.requestsFor("/silent").size() > seen; }));
            handle.cancel();
        }
        ASSERT_TRUE(loop_.runUntil([&] { return handle.isFinished(); }, 5s));
        // Under 1 s in total despite the 10 s timeout, in both orders.
        EXPECT_LT(Seconds(Clock::now() - started).count(), 1.0);
        loop_.runUntil([] { return false; }, 300ms);  // the cancelled request's own answer comes and goes
        EXPECT_FALSE(result.has_value()) << "the code after the cancelled await ran";
    }
}

// All requests share one transfer thread: a request waiting on a silent server must not
// hold up another, and destroying the client ends what is still running as cancelled.
TEST_F(CurlHttpClientTest, RequestsOverlapAndDestroyingTheClientCancelsTheRest) {
    ScriptedHttpServer silentServer;
    silentServer.route("/silent", ScriptedHttpServer::silence());
    server_.route("/quick", ScriptedHttpServer::answer(200, "quick"));
    std::optional<HttpResult> silent;
    // The client lives in a unique_ptr so it can be destroyed while the silent request is still
    // pending.
    auto client = std::make_unique<CurlHttpClient>();
    client->get(requestFor(silentServer.url("/silent"), 10), [&](HttpResult answer) { silent = std::move(answer); });
    ASSERT_TRUE(waitInRealTime([&] { return silentServer.requestsFor("/silent").size() == 1; }));

    std::optional<HttpResult> quick;
    client->get(requestFor(server_.url("/quick")), [&](HttpResult answer) { quick = std::move(answer); });
    // The quick answer must come while the silent request still waits, so one stalled transfer
    // does not hold up another.
    ASSERT_TRUE(loop_.runUntil([&] { return quick.has_value(); }, 2s));
    ASSERT_TRUE(quick->response.has_value()) << quick->error->description;
    EXPECT_EQ(quick->response->body, "quick");
    EXPECT_FALSE(silent.has_value());

    const auto destroyedAt = Clock::now();
    // Destruction must return within 0.5 s, and the silent callback must still be delivered
    // afterwards on loop_ as cancelled.
    client.reset();
    EXPECT_LT(Seconds(Clock::now() - destroyedAt).count(), 0.5);
    ASSERT_TRUE(loop_.runUntil([&] { return silent.has_value(); }, 2s));
    expectError(*silent, HttpTransportError::cancelled);
}

TEST_F(CurlHttpClientTest, TlsFailuresCarrySecureConnectionCodes) {
    SelfSignedTlsServer tls;
    ASSERT_TRUE(tls.ready()) << "could not start openssl s_server";
    struct Case {
        const char* name;
        std::string url;
    };
    // Two TLS failures: an untrusted self-signed certificate, and an https URL aimed at the plain
    // HTTP server. Only isSecureConnectionFailure is required, not an exact code.
    const std::vector<Case> cases = {
        {"self-signed certificate", tls.url("/")},
        {"plain HTTP server behind an https URL", server_.url("/", "https")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto outcome = getAndWait(requestFor(c.url, 3));
        EXPECT_FALSE(outcome.result.response.has_value());
        ASSERT_TRUE(outcome.result.error.has_value());
        EXPECT_TRUE(outcome.result.error->isSecureConnectionFailure())
            << outcome.result.error->code << " " << outcome.result.error->description;
    }
}

TEST_F(CurlHttpClientTest, LargeBinaryBodyArrivesWhole) {
    // 8 MiB of pseudo-random bytes, NULs included, from a fixed seed so every run sends the same
    // body. Comparing with == inside EXPECT_TRUE keeps a mismatch from printing megabytes.
    std::string body(8 << 20, '\0');
    std::mt19937 random(7);
    for (char& c : body) c = static_cast<char>(random());
    server_.route("/large", ScriptedHttpServer::answer(200, body));
    const auto outcome = getAndWait(requestFor(server_.url("/large")));
    ASSERT_TRUE(outcome.result.response.has_value());
    EXPECT_EQ(outcome.result.response->body.size(), body.size());
    EXPECT_TRUE(outcome.result.response->body == body);

    // With a limit the transfer stops just past it: enough to tell the body was too long.
    auto limited = requestFor(server_.url("/large"));
    // With a limit of 1000, the body holds 1001 bytes, one past the limit, and the status is still
    // 200 with no error.
    limited.bodyLimit = 1000;
    const auto cut = getAndWait(limited);
    ASSERT_TRUE(cut.result.response.has_value());
    EXPECT_EQ(cut.result.response->statusCode, 200);
    EXPECT_TRUE(cut.result.response->body == body.substr(0, 1001));
}

TEST_F(CurlHttpClientTest, ABodyMeantForAFileGoesThereWithinItsLimitOrFailsAsAWriteError) {
    std::string body(3 << 20, '\0');
    std::mt19937 random(11);
    for (char& c : body) c = static_cast<char>(random());
    server_.route("/archive", ScriptedHttpServer::answer(200, body));
    testing::TempDir dir;
    const auto file = dir.path() / "archive.bin";
    // The file starts with other contents, so the checks below show it is replaced.
    ASSERT_TRUE(writeFileAtomically(file, "older and longer than nothing", 0644));

    auto request = requestFor(server_.url("/archive"));
    request.bodyFile = file;
    const auto whole = getAndWait(request);
    ASSERT_TRUE(whole.result.response.has_value());
    EXPECT_EQ(whole.result.response->statusCode, 200);
    // The bytes go only to the file: the in-memory body stays empty.
    EXPECT_TRUE(whole.result.response->body.empty()) << "the body is not also kept in memory";
    // Reading up to one byte past the expected size lets trailing extra bytes show.
    EXPECT_TRUE(readWholeFile(file, body.size() + 1).bytes == body);

    request.bodyLimit = 1000;
    const auto cut = getAndWait(request);
    ASSERT_TRUE(cut.result.response.has_value());
    // The 1001 bytes are shorter than the earlier 3 MiB, so equality shows the file was replaced,
    // not overwritten in place.
    EXPECT_TRUE(readWholeFile(file, body.size()).bytes == body.substr(0, 1001));

    const struct {
        const char* name;
        std::filesystem::path file;
    } unwritable[] = {
        {"a folder that does not exist", dir.path() / "missing" / "archive.bin"},
        {"a symbolic link", dir.path() / "link.bin"},
        {"a full disk", "/dev/full"},
    };
    // The link is made after the array, pointing at the real file that holds the earlier 1001
    // bytes.
    std::filesystem::create_symlink(file, dir.path() / "link.bin");
    for (const auto& c : unwritable) {
        request.bodyFile = c.file;
        // The limit is cleared, so a failure here cannot come from bodyLimit.
        request.bodyLimit.reset();
        const auto failed = getAndWait(request);
        SCOPED_TRACE(c.name);
        expectError(failed.result, HttpTransportError::cannotWriteToFile);
    }
    // Writing through the link fails with cannotWriteToFile, and the target keeps its earlier 1001
    // bytes.
    EXPECT_TRUE(readWholeFile(file, body.size()).bytes == body.substr(0, 1001)) << "the link's target is untouched";
}

}  // namespace
}  // namespace pellora
