// A remote window verifies its Engine before loading it: the handshake's capabilities set
// the window's flags, and failures are told apart by their type in any language.
#include <gtest/gtest.h>

#include "ShellFixture.h"

using namespace pellora;
using namespace pellora::testing;

namespace {

class RemoteHandshakeTest : public ShellTest {
protected:
    RemoteHandshakeTest() { controller = makeController(); }

    std::shared_ptr<MainWindow> openRemoteWindow() {
        addConnection("office", true);
        auto window = controller->openWindow(true, false);
        settle([&] { return window->hasEnginePage || window->recoveryView != nullptr; });
        return window;
    }
};

TEST_F(RemoteHandshakeTest, TheProbeAsksTheHandshakePathWithItsTimeLimits) {
    remoteHttp->respond = [](const HttpRequest&) {
        return FakeHttpClient::status(
            200, R"({"product":"pellora","version":"3","desktop_protocol":1,"capabilities":["client.recovery.v1"]})");
    };
    auto window = openRemoteWindow();
    ASSERT_EQ(remoteHttp->requests.size(), 1u);
    const auto& request = remoteHttp->requests[0];
    EXPECT_EQ(request.url, "https://office.example/api/pellora/desktop/handshake");
    EXPECT_EQ(request.requestTimeout, 12);
    EXPECT_EQ(request.resourceTimeout, 15);
    EXPECT_TRUE(request.headers.empty());
    EXPECT_FALSE(window->browserEnabled);
    EXPECT_TRUE(window->expectsClientMarker);
    EXPECT_TRUE(lastLoadedURL(*window).starts_with("https://office.example"));
}

TEST_F(RemoteHandshakeTest, FailuresAreToldApartByTypeInEveryLanguage) {
    defaults.setString("pellora.desktop.locale", "de");
    addConnection("office", true);
    struct Case {
        const char* name;
        HttpResult answer;
        bool incompatible;
        bool secureFailure;
    };
    const Case cases[] = {
        {"other protocol", FakeHttpClient::status(200, R"({"product":"pellora","version":"3","desktop_protocol":2,"capabilities":[]})"), true, false},
        {"no handshake", FakeHttpClient::status(404), false, false},
        {"untrusted certificate", FakeHttpClient::failure(HttpTransportError::serverCertificateUntrusted), false, true},
        {"client certificate required", FakeHttpClient::failure(HttpTransportError::clientCertificateRequired), false, true},
        {"timed out", FakeHttpClient::failure(HttpTransportError::timedOut), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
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
