// Presses one key in a tab's page as trusted input: a key-down, then a key-up once the
// page saw the key-down (Input.dispatchKeyEvent). The agent's authorization is checked
// before each event; losing it after the key-down still releases the key. Main thread
// only; made with start() and kept alive by the controller until it finished.
#pragma once

#include <functional>
#include <memory>

#include "browser/AgentDevToolsCall.h"
#include "browser/AgentKey.h"

namespace pellora {

class AgentKeyCoordinator final : public AgentDevToolsCall {
public:
    // Whether the agent may still act in the tab.
    using ValidityCheck = std::function<bool()>;

    // Success data is {key: the key's name}.
    static std::shared_ptr<AgentKeyCoordinator> start(std::weak_ptr<BrowserHost> browser, AgentKey key,
                                                      ValidityCheck stillValid, AgentCallCompletion completion);

    AgentKeyCoordinator(std::weak_ptr<BrowserHost> browser, AgentKey key, ValidityCheck stillValid,
                        AgentCallCompletion completion);

private:
    void dispatch(const char* type);
    void onResult(bool success, const std::string& result) override;

    AgentKey key_;
    ValidityCheck stillValid_;
    int acknowledged_ = 0;
    bool authorizationLost_ = false;
};

}  // namespace pellora
