/*
 * Passes the engine's completion on to the controller, with itself as the argument, unless the
 * callback was detached.
 */
#include "browser/CookieManagerReadyCallback.h"

#include "browser/ControllerImpl.h"

namespace pellora {

void CookieManagerReadyCallback::onComplete() {
    if (controller_) controller_->profileBecameReady(this);
}

}  // namespace pellora
