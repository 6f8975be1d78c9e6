#include "browser/AgentDevToolsCall.h"

namespace pellora {

AgentDevToolsCall::AgentDevToolsCall(std::weak_ptr<BrowserHost> browser, AgentCallCompletion completion)
    : browser_(std::move(browser)), completion_(std::move(completion)) {}

void AgentDevToolsCall::onDevToolsMethodResult(int messageId, bool success, const std::string& result) {
    if (finished_ || messageId == 0 || messageId != messageId_) return;
    // The completion may let go of the last other reference to this call.
    auto keepAlive = shared_from_this();
    messageId_ = 0;
    onResult(success, result);
}

bool AgentDevToolsCall::send(const std::string& method, const Json& params) {
    auto browser = browser_.lock();
    if (!browser) return false;
    if (!registered_) {
        browser->addDevToolsMessageObserver(weak_from_this());
        registered_ = true;
    }
    // Id 0 asks the engine to assign one; 0 back means nothing was sent.
    messageId_ = browser->executeDevToolsMethod(0, method, params);
    return messageId_ != 0;
}

void AgentDevToolsCall::finish(const Json& response) {
    if (finished_) return;
    finished_ = true;
    messageId_ = 0;
    auto completion = std::move(completion_);
    completion_ = nullptr;
    if (completion) completion(response);
}

}  // namespace pellora
