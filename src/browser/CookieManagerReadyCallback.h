// Tells a controller that its profile's cookie store is ready. Holds a plain back pointer
// that the controller clears when it lets the callback go (switching profiles, shutting
// down), so a late completion does nothing. Main thread only; shared by the controller and
// the engine until it completes.
#pragma once

#include "platform/BrowserRequestContext.h"

namespace pellora {

class ControllerImpl;

class CookieManagerReadyCallback final : public BrowserCompletionCallback {
public:
    explicit CookieManagerReadyCallback(ControllerImpl* controller) : controller_(controller) {}
    void detach() { controller_ = nullptr; }
    void onComplete() override;

private:
    ControllerImpl* controller_;
};

}  // namespace pellora
