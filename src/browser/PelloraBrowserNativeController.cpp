/*
 * Fronts one window's ControllerImpl. handleRequest decodes the JSON request and forwards it,
 * answering at once with a failure when the runtime is shutting down or the implementation is
 * gone. shutdown moves the shared implementation out of the member, so every later request answers
 * controller_shutdown; the destructor does the same.
 */
#include "browser/PelloraBrowserNativeController.h"

#include "browser/BrowserResponse.h"
#include "browser/BrowserRuntime.h"

namespace pellora {

PelloraBrowserNativeController::PelloraBrowserNativeController(ControllerImpl::Environment environment,
                                                               std::weak_ptr<BrowserSurfaceHost> hostView,
                                                               std::string profilesRoot, std::string windowID,
                                                               BrowserEventHandler eventHandler)
    : runtime_(environment.runtime),
      _impl(std::make_shared<ControllerImpl>(environment, std::move(hostView), std::move(windowID),
                                             std::move(profilesRoot), std::move(eventHandler))) {}

PelloraBrowserNativeController::~PelloraBrowserNativeController() { shutdown(); }

void PelloraBrowserNativeController::handleRequest(const Json& request, const BrowserCompletion& completion) {
    // The runtime is checked before the implementation, so during a runtime shutdown the answer is
    // runtime_shutdown even for a controller that is still live.
    if (runtime_.shuttingDown()) return completion(browserFailure("runtime_shutdown"));
    if (!_impl) return completion(browserFailure("controller_shutdown"));
    // The implementation may be shut down from inside an event it sends: keep it alive
    // until the command has answered.
    auto impl = _impl;
    impl->handleRequest(BrowserRequest::decode(request), completion);
}

void PelloraBrowserNativeController::setAllSurfacesVisible(bool visible) {
    if (_impl) _impl->setAllSurfacesVisible(visible);
}

void PelloraBrowserNativeController::shutdown() {
    if (!_impl) return;
    // The member is emptied before impl->shutdown runs. A request or setAllSurfacesVisible made
    // from inside the shutdown then finds no implementation, while the local copy keeps the object
    // alive until shutdown returns.
    auto impl = std::move(_impl);
    impl->shutdown();
}

}  // namespace pellora
