// What the agent's DevTools coordinators share: one call at a time on one browser, answered
// by message id, finishing exactly once. Main thread only; the controller keeps each call
// alive (the browser holds its observers weakly) until it finished or the controller goes.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/Json.h"
#include "platform/BrowserHost.h"

namespace pellora {

using AgentCallCompletion = std::function<void(const Json& response)>;

class AgentDevToolsCall : public DevToolsMessageObserver, public std::enable_shared_from_this<AgentDevToolsCall> {
public:
    bool finished() const { return finished_; }

    // Results of other calls, and any result once finished, are ignored.
    void onDevToolsMethodResult(int messageId, bool success, const std::string& result) final;

protected:
    AgentDevToolsCall(std::weak_ptr<BrowserHost> browser, AgentCallCompletion completion);

    // Registers for results (the first time) and starts `method`. False when the browser
    // is gone or the call could not be sent.
    bool send(const std::string& method, const Json& params);
    // Answers the request once; later results are ignored.
    void finish(const Json& response);
    virtual void onResult(bool success, const std::string& result) = 0;

    std::weak_ptr<BrowserHost> browser_;

private:
    AgentCallCompletion completion_;
    int messageId_ = 0;
    bool registered_ = false;
    bool finished_ = false;
};

}  // namespace pellora
