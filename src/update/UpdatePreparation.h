// Readies the local Engine for an application update: suspends the shell's supervision,
// records whether the Engine must start again after the relaunch (before anything is
// stopped), stops every local Engine process, and reports readiness. A cancelled or failed
// preparation recovers: it restarts what it stopped and returns to idle.
//
// Main thread only. Created lazily by the shell controller, which supplies the hooks (each
// holding the controller weakly); shared with the update controller.
#pragma once

#include <exception>

#include "base/Task.h"
#include "update/UpdateHooks.h"
#include "update/UpdatePhase.h"
#include "update/UpdateResumeStore.h"

namespace pellora {

class UpdatePreparation final {
public:
    UpdatePreparation(UpdateResumeStore store, UpdateHooks hooks);

    // True once every local Engine process is gone and the intent is saved; false when a
    // preparation already runs or is ready. Fails with the error that stopped it (or with
    // the recovery's error when the recovery failed too), after recovering.
    Task<bool> prepare();
    // The update was cancelled or aborted. Recovers when ready; marks a running preparation
    // so that it fails once its stop has finished. Fails with a recovery's error.
    Task<void> cancel();
    // Starts again what the preparation stopped and returns to idle.
    Task<void> recover();
    // The framework relaunches the application only after a preparation that is ready.
    bool shouldRelaunch() const { return phase == UpdatePhase::ready; }

    UpdatePhase phase = UpdatePhase::idle;
    UpdateResumeStore store;
    UpdateHooks hooks;
    bool pendingFailure = false;
    bool localShutdownStarted = false;

    // Told of every phase change, so the shell's gates read the current phase.
    std::function<void(UpdatePhase)> onPhaseChange;

private:
    void setPhase(UpdatePhase next);
    // Saves the restart intent; false when the store could not be written.
    bool recordIntent(bool running);
    // Recovers, then rethrows `failure`, or the recovery's own error when it failed too.
    Task<void> fail(std::exception_ptr failure);
};

}  // namespace pellora
