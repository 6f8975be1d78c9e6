// The shell controller's side of application updates: the preparation and the update
// controller it owns, the gate the controller asks before preparing, and the relaunch.
#include "base/Weak.h"
#include "shell/ShellController.h"

namespace pellora {

void ShellController::menuCheckForUpdates() {
    if (updatePhase != UpdatePhase::idle || !environment_.makeUpdater) return;
    updateController()->checkForUpdates();
}

std::shared_ptr<UpdatePreparation> ShellController::updatePreparation() {
    if (_updatePreparation) return _updatePreparation;
    _updatePreparation = std::make_shared<UpdatePreparation>(updateResume, makeUpdateHooks());
    _updatePreparation->onPhaseChange =
        weakClosure(weak_from_this(), [](ShellController& self, UpdatePhase phase) { self.updatePhase = phase; });
    return _updatePreparation;
}

std::shared_ptr<UpdateController> ShellController::updateController() {
    if (_updateController) return _updateController;
    const auto weak = weak_from_this();
    UpdateController::Environment environment{environment_.application, environment_.alerts,
                                              environment_.windows.bundle, environment_.makeUpdater,
                                              environment_.makeStandardUpdateDriver,
                                              weakClosure(weak, [](ShellController& self, const std::filesystem::path& executable) {
                                                  self.relaunchForUpdate(executable);
                                              })};
    _updateController = std::make_shared<UpdateController>(
        std::move(environment), updatePreparation(), [weak] {
            auto self = weak.lock();
            return self && self->canPrepareUpdate();
        });
    return _updateController;
}

void ShellController::relaunchForUpdate(const std::filesystem::path& executable) {
    if (environment_.relaunchInto) environment_.relaunchInto(executable);
    // The Engine is already stopped and its restart recorded: nothing is left to ask about.
    if (confirmTermination) confirmTermination();
}

}  // namespace pellora
