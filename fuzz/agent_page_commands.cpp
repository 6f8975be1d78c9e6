// The agent's page commands from arbitrary bytes. The first byte picks what is fuzzed:
// - even: the rest is a value spliced into the agent's scripts; its literal must parse back
//   to the same text and never hold a character that could end the literal or the script;
// - odd: the rest is a request {command, args, answers} driving one of the agent commands
//   on a granted tab whose browser answers each DevTools call with the next [success,
//   result] of `answers`. Every request gets at most one answer of the right shape, and
//   one exactly when no call is left waiting.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/Json.h"
#include "base/VirtualEventLoop.h"
#include "browser/AgentDevToolsCall.h"
#include "browser/AgentScripts.h"
#include "browser/BrowserRuntime.h"
#include "browser/PelloraBrowserNativeController.h"
#include "FuzzBrowserWorld.h"

using namespace pellora;
using namespace pellora::fuzz;

namespace {

// Strict serialization refuses text that is not UTF-8.
bool isUtf8(const std::string& text) {
    try {
        (void)Json(text).dump();
        return true;
    } catch (const Json::type_error&) {
        return false;
    }
}

void checkLiteral(const std::string& value) {
    const std::string literal = AgentScripts::literal(value);
    for (char c : literal) require(c >= 0x20 && c < 0x7f && c != '<' && c != '>');
    const Json parsed = Json::parse(literal);
    require(parsed.is_string());
    if (isUtf8(value)) require(parsed.get<std::string>() == value);
    const std::string script = AgentScripts::act("N_0", "fill", "https://example.com", value);
    require(script.ends_with(", " + literal + ")"));
    require(script.find("__VALUE__") == std::string::npos || value.find("__VALUE__") != std::string::npos);
}

class ScriptedHost final : public BrowserHost {
public:
    std::string mainFrameUrl() const override { return "https://example.com/page"; }
    void loadUrl(const std::string&) override {}
    void reload() override {}
    bool canGoBack() const override { return false; }
    bool canGoForward() const override { return false; }
    void goBack() override {}
    void goForward() override {}
    void stopLoad() override {}
    void find(const std::string&, bool, bool, bool) override {}
    void stopFinding(bool) override {}
    void setZoomLevel(double) override {}
    double zoomLevel() const override { return 0; }
    void print() override {}
    void wasResized() override {}
    void wasHidden(bool) override {}
    void closeBrowser(bool) override {}
    void downloadImage(const std::string&, bool, int, bool, ImageDownloadCompletion) override {}
    int executeDevToolsMethod(int, const std::string&, const Json&) override {
        if (refuse) return 0;
        pending.push_back(++lastId);
        return lastId;
    }
    void addDevToolsMessageObserver(std::weak_ptr<DevToolsMessageObserver> observer) override {
        observers.push_back(std::move(observer));
    }
    void answer(int id, bool success, const std::string& result) {
        for (const auto& weak : std::vector(observers))
            if (auto observer = weak.lock()) observer->onDevToolsMethodResult(id, success, result);
    }

    bool refuse = false;
    int lastId = 0;
    std::vector<int> pending;
    std::vector<std::weak_ptr<DevToolsMessageObserver>> observers;
};

void runRequest(World& world, const Json& input) {
    if (!input.is_object()) return;
    PelloraBrowserNativeController controller(ControllerImpl::Environment{world.runtime, world.workspace},
                                              std::weak_ptr<BrowserSurfaceHost>(), world.root.string(), "fuzz",
                                              [](const Json&) {});
    std::string tabId;
    controller.handleRequest(Json{{"command", "browser.createTab"}},
                             [&](const Json& answer) { tabId = answer["data"].value("tabId", ""); });
    TabRecord* tab = controller.impl()->tab(tabId);
    require(tab != nullptr);
    auto host = std::make_shared<ScriptedHost>();
    host->refuse = input.value("refuse", false) == true;
    tab->browser = host;
    tab->visible = true;
    tab->controlId = "control_1";
    tab->grantOrigin = "https://example.com";
    tab->grantEpoch = 3;
    tab->grantExpiresAt = world.loop.wallClock() + 60;
    tab->observeNonce = "NONCE";
    tab->screenshotRef = "SHOT";
    tab->screenshotExpiresAt = world.loop.wallClock() + 30;

    Json request{{"command", input.value("command", Json())}, {"tabId", tabId}, {"args", input.value("args", Json())}};
    int answers = 0;
    Json response;
    controller.handleRequest(request, [&](const Json& answer) {
        ++answers;
        response = answer;
    });
    const Json scripted = input.value("answers", Json::array());
    for (std::size_t i = 0; scripted.is_array() && i < scripted.size() && !host->pending.empty(); ++i) {
        const int id = host->pending.front();
        host->pending.erase(host->pending.begin());
        const Json& step = scripted[i];
        const bool success = step.is_array() && !step.empty() && step[0] == true;
        const std::string result =
            step.is_array() && step.size() > 1 ? (step[1].is_string() ? step[1].get<std::string>() : step[1].dump()) : "";
        host->answer(id, success, result);
    }
    require(answers <= 1);
    require(answers == 1 || !host->pending.empty());
    if (answers == 1) {
        require(response.is_object() && response["ok"].is_boolean());
        if (response["ok"] == true) require(response.size() == 1 || response.contains("data"));
        else require(response["error"].is_string() && !response["error"].get<std::string>().empty());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    World& world = currentWorld();
    if (size == 0) return 0;
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] % 2 == 0) {
        checkLiteral(rest);
        return 0;
    }
    const Json input = Json::parse(rest, nullptr, false);
    if (input.is_discarded()) return 0;
    // A new controller for every request: a call one request leaves waiting must not hold
    // up the next one's answer.
    runRequest(world, input);
    world.clearProfiles();
    return 0;
}
