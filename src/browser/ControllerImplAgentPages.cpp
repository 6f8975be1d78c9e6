// The agent's page commands of a controller: observing, screenshots and actions. Each
// checks the agent's grant, consumes the last observation or screenshot as it acts, and
// answers once its DevTools calls did, after checking that the grant still holds.
#include <algorithm>
#include <array>
#include <string_view>

#include "base/EventLoop.h"
#include "base/Uuid.h"
#include "browser/AgentAuthorization.h"
#include "browser/AgentEvaluateCoordinator.h"
#include "browser/AgentKeyCoordinator.h"
#include "browser/AgentScreenshotCoordinator.h"
#include "browser/AgentScripts.h"
#include "browser/BrowserResponse.h"
#include "browser/BrowserRules.h"
#include "browser/ControllerImpl.h"

namespace pellora {

namespace {

// Limits on request strings, all counted in characters by characterCount; an element command's
// value limit comes from its entry in kElementCommands.
constexpr std::size_t kMaxRefLength = 200;
constexpr std::size_t kMaxValueLength = 4000;
constexpr std::size_t kMaxSelectValueLength = 30000;
constexpr std::size_t kMaxUploadValueLength = 7100000;
// Each tab accepts at most this many distinct upload ids; once the set is full, every further
// upload is refused.
constexpr std::size_t kMaxUploadIds = 256;
// Seconds a screenshot reference stays usable by clickAt, counted from when the capture answered.
constexpr double kScreenshotLifetime = 30;
// How long after an agent's click the page's popups count as the click's.
constexpr double kClickPopupWindow = 15;

// One command that acts on an observed element: the request name, the command given to the page
// script, and the longest value it accepts.
struct ElementCommand {
    std::string_view name;
    std::string_view scriptCommand;
    std::size_t maxValueLength;
};

// Every name here counts as an agent page command in isAgentPageCommand and is handled by
// elementCommand.
constexpr std::array<ElementCommand, 6> kElementCommands{{
    {"browser.agentClick", "click", kMaxValueLength},
    {"browser.agentScroll", "scroll", kMaxValueLength},
    {"browser.agentPressKey", "press_key", kMaxValueLength},
    {"browser.agentSelect", "select", kMaxSelectValueLength},
    {"browser.agentUpload", "upload_prepare", kMaxUploadValueLength},
    {"browser.agentFill", "fill", kMaxValueLength},
}};

// A linear search over the six entries; nullptr means the name is not an element command.
const ElementCommand* elementCommandFor(std::string_view name) {
    for (const auto& command : kElementCommands)
        if (command.name == name) return &command;
    return nullptr;
}

// Wall-clock seconds from the main event loop, the time base for every expiry and grant check in
// this file.
double now() { return EventLoop::main().wallClock(); }

// Characters, not bytes: the page counts what a person reads.
std::size_t characterCount(std::string_view text) {
    // Counts each byte that is not a UTF-8 continuation byte (10xxxxxx), so each encoded character
    // counts once: "é" is the two bytes 0xC3 0xA9 and counts as one.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// A command on its way through the page: whom to answer and under which grant.
struct AgentRequest {
    // Weak, so a pending DevTools answer does not keep the controller alive; each callback
    // resolves controller and tab again through target().
    std::weak_ptr<ControllerImpl> controller;
    std::string tabId;
    AgentAuthorization authorization;
    BrowserCompletion completion;

    // The controller (kept alive for the caller) and the tab, when both still exist.
    std::pair<std::shared_ptr<ControllerImpl>, TabRecord*> target() const {
        // The controller is returned only together with a found tab, so callers test the tab alone
        // and may then use the controller.
        auto impl = controller.lock();
        TabRecord* tab = impl ? impl->tab(tabId) : nullptr;
        return {tab ? std::move(impl) : nullptr, tab};
    }
    void fail(const char* code) const { completion(browserFailure(code)); }
};

// The controller owns a call until it finished; finished calls are let go on the way.
void keep(ControllerImpl& controller, std::shared_ptr<AgentDevToolsCall> call) {
    // Calls that finished since the last command are dropped here, which keeps agentCalls from
    // growing.
    std::erase_if(controller.agentCalls, [](const auto& held) { return held->finished(); });
    // A call that already finished during start is not stored at all.
    if (!call->finished()) controller.agentCalls.push_back(std::move(call));
}

// Zero size when the tab has no container; clickAt compares this with the size recorded at
// capture.
Size surfaceSize(const TabRecord& tab) {
    if (!tab.container) return {};
    const Rect frame = tab.container->frame();
    return {frame.width, frame.height};
}

std::optional<double> fraction(const Json& args, const char* key) {
    auto found = args.find(key);
    if (found == args.end() || !found->is_number()) return std::nullopt;
    const double value = found->get<double>();
    // Written as a negated range so NaN, which fails both comparisons, is rejected as well: 0.5
    // passes, while 1.5 and -0.1 give nullopt.
    if (!(value >= 0 && value <= 1)) return std::nullopt;
    return value;
}

// A response without a boolean ok counts as failed.
bool succeeded(const Json& response) { return response.value("ok", false); }

void observe(ControllerImpl& controller, TabRecord& tab, const AgentRequest& request) {
    // A fresh nonce for each observation: element refs must start with it and an underscore, so
    // refs from any earlier observation stop matching.
    tab.observeNonce = makeUuidString();
    const std::string script = AgentScripts::observe(tab.observeNonce, request.authorization.grantOrigin);
    keep(controller, AgentEvaluateCoordinator::start(tab.browser, script, false, request.completion));
}

void screenshot(ControllerImpl& controller, TabRecord& tab, const AgentRequest& request) {
    // Only a shown tab can be captured; the same condition is checked again when the capture
    // answers.
    if (!tab.shown) return request.fail("agent_tab_not_visible");
    keep(controller, AgentScreenshotCoordinator::start(tab.browser, [request](const Json& response) {
        auto [impl, tab] = request.target();
        // The tab may have closed, been hidden or left the granted page while the capture ran, and
        // the image is then withheld.
        if (!tab || !tab->shown || !request.authorization.holdsOnGrantedPage(*tab, now()))
            return request.fail("agent_control_not_authorized");
        if (!succeeded(response)) return request.completion(response);
        // A new ref, a 30-second expiry and the view size at capture together let clickAt reject a
        // stale or resized screenshot.
        tab->screenshotRef = makeUuidString();
        tab->screenshotExpiresAt = now() + kScreenshotLifetime;
        tab->screenshotViewSize = surfaceSize(*tab);
        Json answer = response;
        answer["data"]["screenshotRef"] = tab->screenshotRef;
        request.completion(answer);
    }));
}

// Clicks open a window in which the page's popups count as the agent's; the answer says
// how many it opened.
void click(ControllerImpl& controller, TabRecord& tab, const AgentRequest& request, std::string script) {
    const std::string actionId = makeUuidString();
    // Storing the id on the tab marks this click as the latest, and popupCount restarts at zero
    // for its window.
    tab.actionId = actionId;
    tab.popupCount = 0;
    tab.actionExpiresAt = now() + kClickPopupWindow;
    tab.actionInFlight = true;
    auto answer = [request, actionId](const Json& response) {
        auto [impl, tab] = request.target();
        // Only the latest click clears the in-flight flag; if another click replaced actionId
        // meanwhile, its flag is left set.
        if (tab && tab->actionId == actionId) tab->actionInFlight = false;
        if (!tab || !request.authorization.grantHolds(*tab, now())) return request.fail("agent_control_not_authorized");
        Json result = response;
        // The id and popup count are added only to a successful answer that carries a data object;
        // failures pass through unchanged.
        if (succeeded(result) && result.contains("data") && result["data"].is_object()) {
            result["data"]["actionId"] = actionId;
            result["data"]["popupExpected"] = tab->popupCount;
        }
        request.completion(result);
    };
    keep(controller, AgentEvaluateCoordinator::start(tab.browser, std::move(script), true, std::move(answer)));
}

void clickAt(ControllerImpl& controller, const BrowserRequest& args, TabRecord& tab, const AgentRequest& request) {
    const auto screenshotRef = args.stringArg("screenshotRef");
    const auto x = fraction(args.args, "x");
    const auto y = fraction(args.args, "y");
    // The ref must be the tab's current, unexpired one, on a shown tab whose surface still has the
    // captured size; any mismatch or missing coordinate gives stale_screenshot.
    if (!screenshotRef || !isBrowserIdentifier(*screenshotRef) || *screenshotRef != tab.screenshotRef ||
        !(tab.screenshotExpiresAt > now()) || !tab.shown ||
        surfaceSize(tab) != tab.screenshotViewSize || !x || !y)
        return request.fail("stale_screenshot");
    // Consuming both the screenshot and the observation means one screenshot allows one click, and
    // earlier element refs stop working.
    tab.screenshotRef.clear();
    tab.observeNonce.clear();
    click(controller, tab, request, AgentScripts::clickPoint(request.authorization.grantOrigin, *x, *y));
}

// A file upload runs in two steps: the page first confirms the element is a file input,
// and only then receives the files, if the same page is still granted.
void upload(ControllerImpl& controller, TabRecord& tab, const AgentRequest& request, std::string script,
            std::string ref, std::string files) {
    auto prepared = [request, ref = std::move(ref), files = std::move(files)](const Json& response) {
        auto [impl, tab] = request.target();
        if (!tab || !request.authorization.holdsOnGrantedPage(*tab, now()))
            return request.fail("agent_control_not_authorized");
        if (!succeeded(response)) return request.completion(response);
        // The files travel only in this second script; the prepare script was built with an empty
        // value.
        const std::string script = AgentScripts::act(ref, "upload", request.authorization.grantOrigin, files);
        // impl comes from target(), because the callback holds no reference to the controller.
        keep(*impl, AgentEvaluateCoordinator::start(tab->browser, script, false, request.completion));
    };
    keep(controller, AgentEvaluateCoordinator::start(tab.browser, std::move(script), false, std::move(prepared)));
}

// A key press: the page first focuses the element, then the key goes down and up as
// trusted input, each step only while the same page is still granted.
void pressKey(ControllerImpl& controller, TabRecord& tab, const AgentRequest& request, std::string script,
              AgentKey key) {
    // Every step checks the grant again with holdsOnSamePage, so a navigation between focusing and
    // typing stops the key.
    auto focused = [request, key](const Json& response) {
        auto [impl, tab] = request.target();
        if (!tab || !request.authorization.holdsOnSamePage(*tab, now()))
            return request.fail("agent_control_not_authorized");
        if (!succeeded(response)) return request.completion(response);
        // A check the key coordinator can run later; it looks up the tab afresh each time.
        auto stillValid = [request] {
            auto [impl, tab] = request.target();
            return tab && request.authorization.holdsOnSamePage(*tab, now());
        };
        keep(*impl, AgentKeyCoordinator::start(tab->browser, key, std::move(stillValid), request.completion));
    };
    keep(controller, AgentEvaluateCoordinator::start(tab.browser, std::move(script), false, std::move(focused)));
}

void elementCommand(ControllerImpl& controller, const ElementCommand& command, const BrowserRequest& args,
                    TabRecord& tab, const AgentRequest& request) {
    const auto ref = args.stringArg("ref");
    // A ref must be non-empty, at most 200 characters and carry the current observation's nonce
    // prefix; once an action has cleared the nonce, every ref fails until the next observe.
    if (!ref || ref->empty() || characterCount(*ref) > kMaxRefLength || tab.observeNonce.empty() ||
        !ref->starts_with(tab.observeNonce + "_"))
        return request.fail("stale_element");
    std::string value = args.stringArg("value", "");
    // The limit depends on the command: 4000 characters for most, 30000 for select and 7100000 for
    // upload.
    if (characterCount(value) > command.maxValueLength) return request.fail("invalid_value");
    const bool isUpload = command.name == "browser.agentUpload";
    if (isUpload) {
        const auto uploadId = args.stringArg("uploadId");
        // An upload id is accepted once per tab, and it is recorded before the page runs, so an
        // upload that fails later has still used its id.
        if (!uploadId || !isBrowserIdentifier(*uploadId) || tab.usedUploadIds.count(*uploadId) ||
            tab.usedUploadIds.size() >= kMaxUploadIds)
            return request.fail("upload_already_used");
        tab.usedUploadIds.insert(*uploadId);
    }
    // Every action uses up the observation and the screenshot it was based on.
    tab.observeNonce.clear();
    tab.screenshotRef.clear();
    std::string script = AgentScripts::act(*ref, command.scriptCommand, request.authorization.grantOrigin,
                                           isUpload ? std::string_view() : std::string_view(value));
    if (command.name == "browser.agentPressKey") {
        // For a key press the value names the key; an unknown name gives invalid_key after the
        // observation and screenshot were already consumed.
        const auto key = AgentKey::named(value);
        if (!key) return request.fail("invalid_key");
        return pressKey(controller, tab, request, std::move(script), *key);
    }
    if (command.name == "browser.agentClick") return click(controller, tab, request, std::move(script));
    if (isUpload) return upload(controller, tab, request, std::move(script), *ref, std::move(value));
    // Scroll, select and fill answer with the result of their single script.
    keep(controller, AgentEvaluateCoordinator::start(tab.browser, std::move(script), false, request.completion));
}

}  // namespace

bool ControllerImpl::isAgentPageCommand(const std::string& name) {
    return name == "browser.agentObserve" || name == "browser.agentScreenshot" || name == "browser.agentClickAt" ||
           elementCommandFor(name);
}

void ControllerImpl::agentPageRequest(const std::string& command, const BrowserRequest& request, TabRecord& tab,
                                      const std::string& tabId, const BrowserCompletion& completion) {
    // The grant is checked once here, and every asynchronous answer checks it again before
    // reporting.
    auto authorization = AgentAuthorization::check(request, tab, now());
    if (!authorization) return completion(browserFailure("agent_control_not_authorized"));
    const AgentRequest agentRequest{weak_from_this(), tabId, std::move(*authorization), completion};
    if (command == "browser.agentObserve") return observe(*this, tab, agentRequest);
    if (command == "browser.agentScreenshot") return screenshot(*this, tab, agentRequest);
    if (command == "browser.agentClickAt") return clickAt(*this, request, tab, agentRequest);
    // Any other command is taken as an element command, and the lookup is dereferenced unchecked,
    // so command must be one that isAgentPageCommand accepts.
    elementCommand(*this, *elementCommandFor(command), request, tab, agentRequest);
}

}  // namespace pellora
