// One Engine window's native browser: executes the browser commands its bridge hands over
// and reports what happens in the tabs through the event handler. Refuses everything once
// the runtime shuts down or the controller was shut down.
//
// Main thread only. Owned by the window's browser bridge; shutting down (or destroying)
// it closes every browser of the window without events.
#pragma once

#include <memory>
#include <string>

#include "base/Json.h"
#include "browser/ControllerImpl.h"

namespace pellora {

class PelloraBrowserNativeController {
public:
    PelloraBrowserNativeController(ControllerImpl::Environment environment, std::weak_ptr<BrowserSurfaceHost> hostView,
                                   std::string profilesRoot, std::string windowID, BrowserEventHandler eventHandler);
    ~PelloraBrowserNativeController();
    PelloraBrowserNativeController(const PelloraBrowserNativeController&) = delete;
    PelloraBrowserNativeController& operator=(const PelloraBrowserNativeController&) = delete;

    // Calls `completion` exactly once, on the main thread: before returning, except for the
    // agent's page commands and browser.clearData, which answer later.
    void handleRequest(const Json& request, const BrowserCompletion& completion);
    void setAllSurfacesVisible(bool visible);
    // Idempotent.
    void shutdown();

    // The implementation, absent after shutdown (tests and the bridge read its state).
    const std::shared_ptr<ControllerImpl>& impl() const { return _impl; }

private:
    BrowserRuntime& runtime_;
    std::shared_ptr<ControllerImpl> _impl;
};

}  // namespace pellora
