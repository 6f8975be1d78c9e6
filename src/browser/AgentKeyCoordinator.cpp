/*
 * Drives one key press as two Input.dispatchKeyEvent calls: start() checks validity and sends the
 * key-down, the key-down's acknowledgement sends the key-up, and the second acknowledgement
 * finishes the call.
 */
#include "browser/AgentKeyCoordinator.h"

#include <string>

#include "browser/BrowserResponse.h"

namespace pellora {

std::shared_ptr<AgentKeyCoordinator> AgentKeyCoordinator::start(std::weak_ptr<BrowserHost> browser, AgentKey key,
                                                                ValidityCheck stillValid,
                                                                AgentCallCompletion completion) {
    auto call =
        std::make_shared<AgentKeyCoordinator>(std::move(browser), key, std::move(stillValid), std::move(completion));
    if (!call->stillValid_()) call->finish(browserFailure("agent_control_not_authorized"));
    else call->dispatch("keyDown");
    return call;
}

AgentKeyCoordinator::AgentKeyCoordinator(std::weak_ptr<BrowserHost> browser, AgentKey key, ValidityCheck stillValid,
                                         AgentCallCompletion completion)
    : AgentDevToolsCall(std::move(browser), std::move(completion)), key_(key), stillValid_(std::move(stillValid)) {}

void AgentKeyCoordinator::dispatch(const char* type) {
    Json params{{"type", type},
                {"key", std::string(key_.eventKey())},
                {"windowsVirtualKeyCode", key_.windowsVirtualKeyCode},
                {"modifiers", key_.modifiers()}};
    // Only the key-down, sent while nothing is acknowledged, carries text, so Enter types one
    // carriage return rather than two.
    if (acknowledged_ == 0)
        if (auto text = key_.text()) params["text"] = std::string(*text);
    if (!send("Input.dispatchKeyEvent", params)) finish(browserFailure("agent_key_unavailable"));
}

void AgentKeyCoordinator::onResult(bool success, const std::string&) {
    // A failed event ends the call at once with agent_key_failed.
    if (!success) return finish(browserFailure("agent_key_failed"));
    if (++acknowledged_ == 1) {
        // The key goes up whatever happened since it went down: none is left pressed.
        authorizationLost_ = !stillValid_();
        return dispatch("keyUp");
    }
    if (authorizationLost_) return finish(browserFailure("agent_control_not_authorized"));
    finish(browserSuccess(Json{{"key", std::string(key_.name)}}));
}

}  // namespace pellora
