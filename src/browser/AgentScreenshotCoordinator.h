// Takes one JPEG screenshot of a tab's page (Page.captureScreenshot), once more at a lower
// quality when the first is too large to hand to the page. Main thread only; made with
// start() and kept alive by the controller until it finished.
#pragma once

#include <memory>

#include "browser/AgentDevToolsCall.h"

namespace pellora {

class AgentScreenshotCoordinator final : public AgentDevToolsCall {
public:
    // Starts the capture; a call that cannot be sent answers at once. Success data is
    // {base64}.
    static std::shared_ptr<AgentScreenshotCoordinator> start(std::weak_ptr<BrowserHost> browser,
                                                             AgentCallCompletion completion);

    AgentScreenshotCoordinator(std::weak_ptr<BrowserHost> browser, AgentCallCompletion completion);

private:
    void capture();
    void onResult(bool success, const std::string& result) override;

    int quality_;
};

}  // namespace pellora
