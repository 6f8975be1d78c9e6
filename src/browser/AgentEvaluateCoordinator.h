// Runs one agent script in a tab's page (Runtime.evaluate) and turns the page's answer into
// a command response: the script's value as data, or its error code. Main thread only;
// made with start() and kept alive by the controller until it finished.
#pragma once

#include <memory>
#include <string>

#include "browser/AgentDevToolsCall.h"

namespace pellora {

class AgentEvaluateCoordinator final : public AgentDevToolsCall {
public:
    // Starts the evaluation; a call that cannot be sent answers at once.
    static std::shared_ptr<AgentEvaluateCoordinator> start(std::weak_ptr<BrowserHost> browser, std::string expression,
                                                           bool userGesture, AgentCallCompletion completion);

    AgentEvaluateCoordinator(std::weak_ptr<BrowserHost> browser, std::string expression, bool userGesture,
                             AgentCallCompletion completion);

private:
    void onResult(bool success, const std::string& result) override;

    std::string expression_;
    bool userGesture_;
};

}  // namespace pellora
