/*
 * Runs an agent expression through Runtime.evaluate and maps the DevTools result onto a success or
 * failure response. start() builds the call and sends it, and when sending fails it finishes the
 * call before returning, so the completion can run inside start(). Otherwise the base class routes
 * the matching result to onResult, which finishes exactly once.
 */
#include "browser/AgentEvaluateCoordinator.h"

#include "browser/BrowserResponse.h"

namespace pellora {

namespace {

// A page's answer larger than this is refused unread.
constexpr std::size_t kMaxResultBytes = 131072;

// The page's own error code, or the generic one when the page gave none usable.
Json pageFailure(const Json& value) {
    auto error = value.find("error");
    if (error != value.end() && error->is_string()) return browserFailure(error->get<std::string>());
    return browserFailure("browser_operation_failed");
}

// The response a Runtime.evaluate result stands for.
Json evaluationResponse(bool success, const std::string& result) {
    // A protocol failure, oversize text, unparsable JSON (parsed without exceptions, so it is not
    // an object) and a script that threw all collapse into the one agent_evaluation_failed code.
    if (!success || result.size() > kMaxResultBytes) return browserFailure("agent_evaluation_failed");
    const Json message = Json::parse(result, nullptr, false);
    if (!message.is_object() || message.contains("exceptionDetails")) return browserFailure("agent_evaluation_failed");
    auto outer = message.find("result");
    if (outer == message.end() || !outer->is_object()) return browserFailure("agent_evaluation_failed");
    auto value = outer->find("value");
    if (value == outer->end() || !value->is_object()) return browserFailure("agent_evaluation_failed");
    // Only an object value is accepted; one with an error key, or with ok set to false, reports
    // the page's string error when it has one, so {ok: false} alone yields
    // browser_operation_failed.
    if (value->contains("error")) return pageFailure(*value);
    if (auto ok = value->find("ok"); ok != value->end() && *ok == false) return pageFailure(*value);
    return browserSuccess(*value);
}

}  // namespace

std::shared_ptr<AgentEvaluateCoordinator> AgentEvaluateCoordinator::start(std::weak_ptr<BrowserHost> browser,
                                                                          std::string expression, bool userGesture,
                                                                          AgentCallCompletion completion) {
    auto call = std::make_shared<AgentEvaluateCoordinator>(std::move(browser), std::move(expression), userGesture,
                                                           std::move(completion));
    // returnByValue makes the result carry the value itself, and with awaitPromise false a
    // returned promise is not waited for.
    const Json params{{"expression", call->expression_},
                      {"returnByValue", true},
                      {"awaitPromise", false},
                      {"userGesture", call->userGesture_}};
    if (!call->send("Runtime.evaluate", params)) call->finish(browserFailure("agent_evaluation_unavailable"));
    return call;
}

AgentEvaluateCoordinator::AgentEvaluateCoordinator(std::weak_ptr<BrowserHost> browser, std::string expression,
                                                   bool userGesture, AgentCallCompletion completion)
    : AgentDevToolsCall(std::move(browser), std::move(completion)),
      expression_(std::move(expression)),
      userGesture_(userGesture) {}

void AgentEvaluateCoordinator::onResult(bool success, const std::string& result) {
    finish(evaluationResponse(success, result));
}

}  // namespace pellora
