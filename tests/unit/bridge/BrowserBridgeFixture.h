// The browser bridge of one Engine web view under test: a handler on a fake web view over
// the fake browser engine, the page's requests and the answers delivered back into it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bridge/BrowserBridgeHandler.h"
#include "fakes/FakeProcessLauncher.h"
#include "fakes/FakeWebView.h"
#include "fakes/FakeWorkQueue.h"
#include "unit/browser/BrowserFixture.h"

namespace pellora::testing {

inline constexpr const char* kEngine = "https://engine.test";
inline constexpr const char* kWindow = "linux_1111";
inline constexpr const char* kDocument = "0123456789abcdef0123456789abcdef";
inline constexpr const char* kOtherDocument = "fedcba9876543210fedcba9876543210";

inline Json requestBody(const std::string& command, const std::string& requestId = "r1") {
    return Json{{"protocolVersion", 1},
                {"windowId", kWindow},
                {"documentId", kDocument},
                {"requestId", requestId},
                {"command", command}};
}

// The page's message as the web view hands it over: the body unparsed.
inline ScriptMessage pageMessage(const Json& body) {
    ScriptMessage message =
        mainFrameMessage("pelloraBrowser", nullptr, SecurityOrigin{"https", "engine.test", 0}, std::string(kEngine) + "/");
    message.bodyJSON = body.dump();
    return message;
}

// A bridge on a fake web view over the fake browser engine, with a fake launcher and work
// queue for the agent search tool; the test plays the page.
class BrowserBridgeTest : public BrowserTest {
protected:
    std::shared_ptr<BrowserBridgeHandler> makeHandler(std::optional<std::string> connectionID = std::nullopt,
                                                      const std::string& origin = kEngine,
                                                      std::optional<std::filesystem::path> installDir = std::nullopt) {
        return BrowserBridgeHandler::install(
            webView, host, BrowserBridgeRequest{kWindow, origin, connectionID, std::move(installDir)},
            BrowserBridgeHandler::Environment{runtime, workspace, launcher, searchQueue,
                                              [] { return processEnvironment(); }, applicationSupport()});
    }

    static pellora::Environment processEnvironment() {
        return {{"PATH", "/usr/bin"}, {"DATA_ROOT", "/srv/engine-data"}, {"LANG", "de_DE.UTF-8"}};
    }
    std::filesystem::path applicationSupport() const { return root.path() / "Support"; }

    void post(const ScriptMessage& message) {
        for (const auto& handler : webView->handlers)
            if (handler.name == "pelloraBrowser" && handler.text) handler.text(message);
    }
    void post(const Json& body) { post(pageMessage(body)); }

    // The page proves `documentId` for the oldest unbound message.
    void prove(const std::string& documentId = kDocument) {
        ASSERT_FALSE(webView->pendingEvaluations.empty());
        EXPECT_EQ(webView->pendingEvaluations.front().script,
                  "window.__PELLORA_BROWSER__ && window.__PELLORA_BROWSER__.documentId");
        webView->answerEvaluation(ScriptResult{Json(documentId), std::nullopt});
    }

    // Answers delivered into the page, in order: {requestId, response}.
    std::vector<Json> answers() const {
        std::vector<Json> found;
        for (const auto& call : webView->calls)
            if (call.body.find("__pelloraBrowserNativeResolve") != std::string::npos) found.push_back(call.arguments);
        return found;
    }
    std::vector<Json> deliveredEvents() const {
        std::vector<Json> found;
        for (const auto& call : webView->calls)
            if (call.body.find("dispatchEvent") != std::string::npos) found.push_back(call.arguments);
        return found;
    }

    // Binds the handler to kDocument with a first request and returns its answer.
    Json bindWith(Json body) {
        post(std::move(body));
        prove();
        return answers().empty() ? Json() : answers().back();
    }

    Json mountBody(const std::string& tabId, const std::string& surfaceId, const std::string& requestId) {
        Json body = requestBody("browser.mount", requestId);
        body["tabId"] = tabId;
        body["surfaceId"] = surfaceId;
        body["args"] = Json{{"visible", true}, {"bounds", Json{{"x", 0}, {"y", 0}, {"width", 300}, {"height", 200}}}};
        return body;
    }

    FakeProcessLauncher launcher;
    FakeWorkQueue searchQueue;
    std::shared_ptr<FakeWebView> webView = std::make_shared<FakeWebView>(WebViewConfiguration{});
    std::shared_ptr<BrowserBridgeHandler> handler = makeHandler();
};

}  // namespace pellora::testing
