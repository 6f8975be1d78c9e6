// A granted tab with a created browser on https://example.com, and the agent's page
// commands sent to it: they answer later, so each request records its answers, and the
// test answers the fake browser's DevTools calls by id.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "BrowserFixture.h"

namespace pellora::testing {

class AgentPageTest : public BrowserTest {
protected:
    static constexpr const char* kOrigin = "https://example.com";

    AgentPageTest() { grantedTab(); }

    // Switches to a new shown tab on https://example.com/start, granted to "control_1"
    // with epoch 3 for an hour.
    void grantedTab() {
        controller->setAllSurfacesVisible(true);
        tabId = openTab("https://example.com/start");
        browser().url = "https://example.com/start";
        TabRecord& record = tab();
        record.controlId = "control_1";
        record.grantOrigin = kOrigin;
        record.grantEpoch = 3;
        record.grantExpiresAt = loop.wallClock() + 3600;
    }

    TabRecord& tab() { return *controller->impl()->tab(tabId); }
    FakeBrowserHost& browser() { return browserOf(tabId); }

    // Every answer a request got, in order.
    using Answers = std::shared_ptr<std::vector<Json>>;

    Answers request(const std::string& command, Json extra = Json::object()) {
        Json args{{"controlId", "control_1"}, {"grantEpoch", 3}};
        for (auto& [key, value] : extra.items()) args[key] = value;
        auto answers = std::make_shared<std::vector<Json>>();
        controller->handleRequest(Json{{"command", command}, {"tabId", tabId}, {"args", std::move(args)}},
                                  [answers](const Json& response) { answers->push_back(response); });
        return answers;
    }
    // The one answer a request got (an empty object while it has none).
    static Json only(const Answers& answers) {
        EXPECT_LE(answers->size(), 1u);
        return answers->empty() ? Json::object() : answers->front();
    }

    const FakeBrowserHost::DevToolsCall& lastCall() { return browser().devToolsCalls.back(); }
    std::size_t callCount() { return browser().devToolsCalls.size(); }

    // Answers the last DevTools call with a script's value.
    void answerEvaluation(const Json& value) {
        browser().answerDevTools(lastCall().messageId, true,
                                 Json{{"result", {{"type", "object"}, {"value", value}}}}.dump());
    }
    void acknowledge(bool success = true) { browser().answerDevTools(lastCall().messageId, success, "{}"); }

    // An observation the next element command may refer to (ref "NONCE_0" ...).
    void observed() { tab().observeNonce = "NONCE"; }

    std::string tabId;
};

}  // namespace pellora::testing
