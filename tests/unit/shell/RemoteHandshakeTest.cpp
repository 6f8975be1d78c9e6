// A remote window verifies its Engine before loading it: the handshake's capabilities set
// the window's flags, and failures are told apart by their type in any language.
#include <gtest/gtest.h>

#include "ShellFixture.h"

using namespace pellora;
using namespace pellora::testing;

namespace {

class RemoteHandshakeTest : public ShellTest {
protected:
    // Every test starts with a controller; tests that change handshake build a new one.
    RemoteHandshakeTest() { controller = makeController(); }

    std::shared_ptr<MainWindow> openRemoteWindow() {
        addConnection("office", true);
        auto window = controller->openWindow(true, false);
        // Waits for either outcome without asserting it, leaving each test to check which one
        // occurred.
        settle([&] { return window->hasEnginePage || window->recoveryView != nullptr; });
        return window;
    }
};

TEST_F(RemoteHandshakeTest, TheProbeAsksTheHandshakePathWithItsTimeLimits) {
    // Answers every request with a protocol 1 handshake that lists only the recovery capability.
    remoteHttp->respond = [](const HttpRequest&) {
        return FakeHttpClient::status(
            200, R"({"product":"pellora","version":"3","desktop_protocol":1,"capabilities":["client.recovery.v1"]})");
    };
    auto window = openRemoteWindow();
    // The handshake probe is the only remote request sent before the page loads.
    ASSERT_EQ(remoteHttp->requests.size(), 1u);
    const auto& request = remoteHttp->requests[0];
    EXPECT_EQ(request.url, "https://office.example/api/pellora/desktop/handshake");
    // Request and resource time limits, in seconds, as the probe sets them.
    EXPECT_EQ(request.requestTimeout, 12);
    EXPECT_EQ(request.resourceTimeout, 15);
    EXPECT_TRUE(request.headers.empty());
    // Without browser.v1 the browser stays off; client.recovery.v1 turns the client marker on.
    EXPECT_FALSE(window->browserEnabled);
    EXPECT_TRUE(window->expectsClientMarker);
    EXPECT_TRUE(lastLoadedURL(*window).starts_with("https://office.example"));
}

TEST_F(RemoteHandshakeTest, FailuresAreToldApartByTypeInEveryLanguage) {
    // A German locale shows that failures are classified by their type, not by any message text.
    defaults.setString("pellora.desktop.locale", "de");
    addConnection("office", true);
    struct Case {
        const char* name;
        HttpResult answer;
        bool incompatible;
        bool secureFailure;
    };
    // Only a different protocol counts as incompatible, and only certificate failures count as
    // secure-connection failures. A 404 or a timeout sets neither flag.
    const Case cases[] = {
        {"other protocol", FakeHttpClient::status(200, R"({"product":"pellora","version":"3","desktop_protocol":2,"capabilities":[]})"), true, false},
        {"no handshake", FakeHttpClient::status(404), false, false},
        {"untrusted certificate", FakeHttpClient::failure(HttpTransportError::serverCertificateUntrusted), false, true},
        {"client certificate required", FakeHttpClient::failure(HttpTransportError::clientCertificateRequired), false, true},
        {"timed out", FakeHttpClient::failure(HttpTransportError::timedOut), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Captures c by reference; each window is closed before the loop moves on to the next
        // case.
        remoteHttp->respond = [&](const HttpRequest&) { return c.answer; };
        auto window = controller->openWindow(true, false);
        ASSERT_TRUE(settle([&] { return window->recoveryView != nullptr; }));
        EXPECT_EQ(window->recoveryIncompatible, c.incompatible);
        EXPECT_EQ(window->recoverySecureConnectionFailure, c.secureFailure);
        EXPECT_FALSE(window->hasEnginePage);
        native(*window).close();
    }
}

}  // namespace

namespace {

using namespace std::chrono_literals;

// Splices capabilities into the JSON array as given, so callers pass already-quoted strings, and
// an empty string gives an empty array.
std::string handshakeBody(const std::string& capabilities) {
    return R"({"product":"pellora","version":"3","desktop_protocol":1,"capabilities":[)" + capabilities + "]}";
}

TEST_F(RemoteHandshakeTest, CapabilitiesSetTheBrowserAndMarkerFlagsAndTheStatusBecomesRunning) {
    addConnection("office", true);
    struct Case {
        const char* capabilities;
        bool browser;
        bool marker;
    };
    // The two flags follow their own capability independently; unknown names such as "other" are
    // ignored.
    const Case cases[] = {
        {"", false, false},
        {R"("browser.v1")", true, false},
        {R"("client.recovery.v1")", false, true},
        {R"("client.recovery.v1","other","browser.v1")", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.capabilities);
        statuses.clear();
        remoteHttp->respond = [&](const HttpRequest&) { return FakeHttpClient::status(200, handshakeBody(c.capabilities)); };
        auto window = controller->openWindow(true, false);
        // The browser flag is false before the handshake answers, whatever the capabilities will
        // be.
        EXPECT_FALSE(window->browserEnabled);  // no browser until the handshake says so
        ASSERT_TRUE(settle([&] { return !statuses.empty(); }));
        // A successful handshake reports running exactly once per window.
        EXPECT_EQ(statuses, std::vector{ShellStatus::running});
        EXPECT_EQ(window->browserEnabled, c.browser);
        EXPECT_EQ(window->expectsClientMarker, c.marker);
        EXPECT_EQ(window->engineURL, "https://office.example");
        EXPECT_EQ(lastLoadedURL(*window), "https://office.example");
        EXPECT_TRUE(window->recoveryConnecting);  // the page loads behind the connecting view
        native(*window).close();
    }
}

TEST_F(RemoteHandshakeTest, AnAnswerArrivingAfterARebindOrACloseIsIgnored) {
    addConnection("office", true);
    auto lab = addConnection("lab");
    // The answer arrives only after five virtual seconds, leaving time to rebind or close the
    // window first.
    handshake = [](const std::string&) -> Task<DesktopHandshake> {
        co_await sleepFor(5s);
        co_return DesktopHandshake{"pellora", "3", 1, {"browser.v1"}};
    };
    // Rebuilt so the controller uses the delayed handshake set just above.
    controller = makeController();
    enum class Change { rebound, closed };
    for (Change change : {Change::rebound, Change::closed}) {
        auto window = controller->openWindow(true, false);
        loop.runUntilIdle();
        ASSERT_TRUE(window->splashVisible);
        if (change == Change::rebound) window->loadConnection(lab, FakeLocalEngine::kURL, false, false);
        if (change == Change::closed) native(*window).close();
        // A closed window may have no web view, so its load count is taken as zero.
        const auto loads = window->webView ? web(*window).loadedRequests.size() : 0u;
        // Six seconds passes the five-second delay, so the late answer arrives and has to be
        // ignored.
        loop.advance(6s);
        EXPECT_TRUE(statuses.empty());
        EXPECT_FALSE(window->hasEnginePage);
        EXPECT_EQ(window->webView ? web(*window).loadedRequests.size() : 0u, loads);
        if (change == Change::rebound) {
            // The rebound window keeps its new connection, with no browser and no recovery view
            // from the old answer.
            EXPECT_EQ(window->engineContext.connection()->id, lab.id);
            EXPECT_FALSE(window->browserEnabled);
            EXPECT_EQ(window->recoveryView, nullptr);
        }
    }
}

}  // namespace
