// The handshake over the real HTTP client against scripted loopback Engines: every way an
// answer can fail to be a handshake, the protocol check, and transport failures passed on.
#include "connections/EngineConnectionProbe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <variant>

#include "base/VirtualEventLoop.h"
#include "connections/ConnectionError.h"
#include "connections/EngineOrigin.h"
#include "fakes/FakeUserDefaults.h"
#include "integration/platform/ScriptedHttpServer.h"
#include "integration/platform/SelfSignedTlsServer.h"
#include "platform/UrlLoadingError.h"
#include "platform/linux/net/CurlHttpClient.h"

namespace pellora {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedHttpServer;
using Clock = std::chrono::steady_clock;

// Path the probe must GET; every test routes it on the scripted server, and the first test checks
// the request line against it.
constexpr const char* kPath = "/api/pellora/desktop/handshake";

// Protocol and capabilities are pasted in as raw JSON text, not quoted, so callers get a string
// with "\"1\"", a null with "null", or a non-string array with "[1]"; the defaults give a valid
// handshake.
std::string handshakeJson(const std::string& protocol = "1",
                          const std::string& capabilities = R"(["browser.v1"])") {
    return R"({"product":"pellora","version":"2.4.0","desktop_protocol":)" + protocol +
           R"(,"capabilities":)" + capabilities + "}";
}

// A valid handshake padded with white space to exactly `size` bytes.
std::string handshakeOfSize(std::size_t size) {
    std::string body = handshakeJson();
    // Inserting at index 1, just after the opening brace, keeps the JSON valid because white space
    // between tokens is ignored. The call needs `size` to be at least the default body's length,
    // since the padding count is `size - body.size()` on unsigned values.
    body.insert(1, std::string(size - body.size(), ' '));
    return body;
}

// What verify ended with: the handshake, a connection error, or a transport error.
struct Outcome {
    // Set only when verify's coroutine reaches the end of a branch; when the run never finishes,
    // all three optionals stay empty.
    std::optional<DesktopHandshake> handshake;
    std::optional<ConnectionError::Kind> connectionError;
    // The transport's error code, set only when a UrlLoadingError escaped the probe; secureFailure
    // is filled in the same branch and stays false otherwise.
    std::optional<int> transportCode;
    bool secureFailure = false;
};

class EngineConnectionProbeTest : public ::testing::Test {
protected:
    // The fake becomes the standard defaults for the whole test, and the destructor resets the
    // pointer to null so no later test reaches a destroyed fake.
    EngineConnectionProbeTest() { UserDefaults::setStandard(&defaults_); }
    ~EngineConnectionProbeTest() override { UserDefaults::setStandard(nullptr); }

    // Runs one probe on the virtual loop and reports how it ended; `limit` caps how long the loop
    // is driven before the test gives up.
    Outcome verify(const std::string& origin, std::chrono::milliseconds limit = 5s) {
        Outcome outcome;
        bool done = false;
        // The coroutine takes everything as parameters, not captures, because a lambda's captures
        // live in the temporary lambda object, which is gone after this statement, while
        // parameters live in the coroutine frame.
        spawn([](const EngineConnectionProbe& probe, std::string target, Outcome& out, bool& finished) -> Task<void> {
            try {
                // Only ConnectionError and UrlLoadingError are caught; any other exception is not
                // turned into an Outcome.
                out.handshake = co_await probe.verify(target);
            } catch (const ConnectionError& error) {
                out.connectionError = error.kind();
            } catch (const UrlLoadingError& error) {
                out.transportCode = error.code();
                out.secureFailure = isSecureConnectionFailure(error);
            }
            // Reached after success and after either caught error; it is the flag the loop below
            // waits for.
            finished = true;
        }(probe_, origin, outcome, done));
        // EXPECT rather than ASSERT, so a run that times out still returns its empty Outcome; the
        // origin is printed to tell cases apart.
        EXPECT_TRUE(loop_.runUntil([&] { return done; }, limit)) << origin;
        return outcome;
    }
    // Origin only, without a path: the probe adds kPath itself.
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(server_.port()); }

    FakeUserDefaults defaults_;
    VirtualEventLoop loop_;
    MainLoopScope scope_{loop_};
    CurlHttpClient client_;
    // Declared after client_, so the client already exists when the probe is built from it.
    EngineConnectionProbe probe_{client_};
    ScriptedHttpServer server_;
};

TEST_F(EngineConnectionProbeTest, AValidHandshakeIsDecodedFromAPlainGetOfTheHandshakePath) {
    // An unknown top-level key, a different key order and an unknown capability "later.v9" must
    // all be accepted.
    server_.route(kPath, ScriptedHttpServer::answer(
                             200, R"({"extra":{"x":[1]},"product":"pellora","version":"2.4.0","desktop_protocol":1,)"
                                  R"("capabilities":["browser.v1","client.recovery.v1","later.v9"]})"));
    auto outcome = verify(origin());
    ASSERT_TRUE(outcome.handshake) << outcome.transportCode.value_or(0);
    EXPECT_EQ(outcome.handshake->version, "2.4.0");
    EXPECT_TRUE(outcome.handshake->hasCapability("browser.v1"));
    EXPECT_TRUE(outcome.handshake->hasCapability("client.recovery.v1"));
    // Exactly one request reached the handshake path, as a plain HTTP/1.1 GET carrying neither
    // cookies nor credentials.
    auto heads = server_.requestsFor(kPath);
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_TRUE(heads[0].starts_with(std::string("GET ") + kPath + " HTTP/1.1\r\n")) << heads[0];
    EXPECT_EQ(heads[0].find("Cookie"), std::string::npos);
    EXPECT_EQ(heads[0].find("Authorization"), std::string::npos);
}

TEST_F(EngineConnectionProbeTest, AnswersThatAreNoHandshakeFailWithHandshakeAndOtherProtocolsWithIncompatible) {
    using Kind = ConnectionError::Kind;
    struct Case {
        const char* name;
        ScriptedHttpServer::Script script;
        Kind expected;
    };
    // 4 << 20 is 4,194,304 bytes, far past the 16384-byte limit that the two size cases and
    // ABodyOfExactlyTheLimitIsDecoded pin down.
    const std::string bigBody(4 << 20, 'x');
    // Redirects fail even when the 307 carries a valid body, so they are not followed; 201 fails
    // like 404, so only 200 is accepted. A protocol that is a well-formed integer other than 1 is
    // incompatible, even 18446744073709551615 (2^64 - 1); a string, fraction or null is no
    // handshake.
    const Case cases[] = {
        {"redirect to https", ScriptedHttpServer::answer(301, "", {{"Location", "https://127.0.0.1/api/pellora/desktop/handshake"}}), Kind::handshake},
        {"temporary redirect", ScriptedHttpServer::answer(307, handshakeJson(), {{"Location", kPath}}), Kind::handshake},
        {"not found", ScriptedHttpServer::answer(404, handshakeJson()), Kind::handshake},
        {"server error", ScriptedHttpServer::answer(500, handshakeJson()), Kind::handshake},
        {"created", ScriptedHttpServer::answer(201, handshakeJson()), Kind::handshake},
        {"protocol as a string", ScriptedHttpServer::answer(200, handshakeJson("\"1\"")), Kind::handshake},
        {"protocol as a fraction", ScriptedHttpServer::answer(200, handshakeJson("1.0")), Kind::handshake},
        {"protocol null", ScriptedHttpServer::answer(200, handshakeJson("null")), Kind::handshake},
        {"no capabilities", ScriptedHttpServer::answer(200, R"({"product":"pellora","version":"1","desktop_protocol":1})"), Kind::handshake},
        {"capabilities not strings", ScriptedHttpServer::answer(200, handshakeJson("1", "[1]")), Kind::handshake},
        {"capabilities an object", ScriptedHttpServer::answer(200, handshakeJson("1", "{}")), Kind::handshake},
        {"other product", ScriptedHttpServer::answer(200, R"({"product":"other","version":"1","desktop_protocol":1,"capabilities":[]})"), Kind::handshake},
        {"empty version", ScriptedHttpServer::answer(200, R"({"product":"pellora","version":"","desktop_protocol":1,"capabilities":[]})"), Kind::handshake},
        {"version a number", ScriptedHttpServer::answer(200, R"({"product":"pellora","version":2,"desktop_protocol":1,"capabilities":[]})"), Kind::handshake},
        {"not JSON", ScriptedHttpServer::answer(200, "<html>Engine</html>"), Kind::handshake},
        {"truncated JSON", ScriptedHttpServer::answer(200, handshakeJson().substr(0, 30)), Kind::handshake},
        {"an array", ScriptedHttpServer::answer(200, "[" + handshakeJson() + "]"), Kind::handshake},
        {"empty body", ScriptedHttpServer::answer(200, ""), Kind::handshake},
        {"invalid UTF-8", ScriptedHttpServer::answer(200, R"({"product":"pellora","version":"1.)" "\xff\xfe" R"(","desktop_protocol":1,"capabilities":[]})"), Kind::handshake},
        {"one byte over the limit", ScriptedHttpServer::answer(200, handshakeOfSize(16385)), Kind::handshake},
        {"megabytes", ScriptedHttpServer::answer(200, bigBody), Kind::handshake},
        {"protocol 2", ScriptedHttpServer::answer(200, handshakeJson("2")), Kind::incompatible},
        {"protocol 0", ScriptedHttpServer::answer(200, handshakeJson("0")), Kind::incompatible},
        {"protocol beyond 64 bits", ScriptedHttpServer::answer(200, handshakeJson("18446744073709551615")), Kind::incompatible},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case routes the same path on the same server, then probes it.
        server_.route(kPath, c.script);
        auto outcome = verify(origin());
        EXPECT_FALSE(outcome.handshake);
        // Comparing optional<Kind> with a Kind is false when the optional is empty, so a success
        // or a transport error fails the case; the transport code is printed to show which.
        EXPECT_EQ(outcome.connectionError, c.expected) << "transport " << outcome.transportCode.value_or(0);
    }
}

// An Engine typed as an IP address in another spelling is stored as a browser shows it and
// verified, whichever way the transport spells the URL it fetched.
TEST_F(EngineConnectionProbeTest, EnginesAtIpAddressesInAnySpellingAreVerified) {
    // The server the bracketed IPv6 cases address; its port goes into every "[...]" origin.
    ScriptedHttpServer ipv6Server(true);
    const std::string v4 = std::to_string(server_.port());
    const std::string v6 = std::to_string(ipv6Server.port());
    // Typed spelling paired with the one normalizeOrigin must give: 127.1 fills the last three
    // bytes with 1; 2130706433 is 127 * 16777216 + 1; 0x7F is hex 127; 0177 is octal 127, with
    // "0.1" filling the last two bytes; IPv6 zeros collapse to "::1".
    const std::pair<std::string, std::string> cases[] = {
        {"http://127.1:" + v4, "http://127.0.0.1:" + v4},
        {"http://2130706433:" + v4, "http://127.0.0.1:" + v4},
        {"http://0x7F.0.0.1:" + v4, "http://127.0.0.1:" + v4},
        {"http://0177.0.1:" + v4, "http://127.0.0.1:" + v4},
        {"http://[0:0:0:0:0:0:0:1]:" + v6, "http://[::1]:" + v6},
        {"http://[0000::0001]:" + v6, "http://[::1]:" + v6},
        {"http://[::1]:" + v6, "http://[::1]:" + v6},
    };
    // Both servers answer with a valid handshake, so any failure comes from the spelling.
    for (auto* server : {&server_, &ipv6Server}) server->route(kPath, ScriptedHttpServer::answer(200, handshakeJson()));
    for (const auto& [typed, canonical] : cases) {
        SCOPED_TRACE(typed);
        EXPECT_EQ(normalizeOrigin(typed), canonical);
        // Both the canonical and the typed spelling must reach the Engine.
        for (const std::string& origin : {canonical, typed}) {
            auto outcome = verify(origin);
            EXPECT_TRUE(outcome.handshake) << origin << " transport " << outcome.transportCode.value_or(0);
        }
    }
}

TEST_F(EngineConnectionProbeTest, ABodyOfExactlyTheLimitIsDecoded) {
    // With 16385 bytes failing above, this shows the limit includes the 16384th byte.
    const auto body = handshakeOfSize(16384);
    ASSERT_EQ(body.size(), 16384u);
    server_.route(kPath, ScriptedHttpServer::answer(200, body));
    EXPECT_TRUE(verify(origin()).handshake);
}

TEST_F(EngineConnectionProbeTest, TransportFailuresArePassedOnUnchanged) {
    // unusedPort gives a port where nothing is listening; the refused connection must come through
    // as the transport's own code, not as a secure-connection failure.
    const auto closed = verify("http://127.0.0.1:" + std::to_string(testing::unusedPort()));
    EXPECT_EQ(closed.transportCode, HttpTransportError::cannotConnectToHost);
    EXPECT_FALSE(closed.secureFailure);

    testing::SelfSignedTlsServer tls;
    ASSERT_TRUE(tls.ready()) << "could not start openssl s_server";
    // The untrusted certificate must stay a transport error that isSecureConnectionFailure
    // recognises, never become a ConnectionError.
    auto selfSigned = verify(tls.url(""));
    ASSERT_TRUE(selfSigned.transportCode);
    EXPECT_TRUE(selfSigned.secureFailure) << *selfSigned.transportCode;
    EXPECT_FALSE(selfSigned.connectionError);
}

TEST_F(EngineConnectionProbeTest, ASilentEngineTimesOutWithinFifteenSeconds) {
    // The server takes the request but never answers, so only the client's own timeout can end the
    // probe.
    server_.route(kPath, ScriptedHttpServer::silence());
    const auto started = Clock::now();
    // A 20-second limit, so the loop does not give up before the transport's timeout fires.
    auto outcome = verify(origin(), 20s);
    const auto took = std::chrono::duration<double>(Clock::now() - started).count();
    EXPECT_EQ(outcome.transportCode, HttpTransportError::timedOut);
    // Measured in real time: the timeout must fire between 11.5 and 15.5 seconds, so firing too
    // early fails as well as too late.
    EXPECT_GE(took, 11.5);
    EXPECT_LE(took, 15.5);
}

}  // namespace
}  // namespace pellora
