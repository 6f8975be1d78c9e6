// The shell controller's quit flow.
#include "shell/ShellController.h"

#include "base/EventLoop.h"
#include "base/Weak.h"

namespace pellora {

void ShellController::requestQuit() {
    if (startupInFlight || switchingConnection) return;
    // The confirmation with in-flight work and the tiered Engine stop are not built yet:
    // quitting terminates at once and leaves the local Engine running. Deferred to the loop
    // so the terminate request that asked has been answered first.
    EventLoop::main().post(weakClosure(weak_from_this(), [](ShellController& self) {
        if (self.confirmTermination) self.confirmTermination();
    }));
}

}  // namespace pellora
