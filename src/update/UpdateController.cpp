/*
 * Builds the user driver and then the updater lazily on first use, wiring the driver's install and
 * cancel hooks back to this controller through weak pointers. It acts as the updater's delegate:
 * the relaunch question goes to the preparation, the relaunch itself to the environment, and an
 * abort spawns a cancellation of the preparation, kept in tasks_.
 */
#include "update/UpdateController.h"

#include "base/Log.h"
#include "engine/UpdateError.h"
#include "texts/LocalizedText.h"
#include "update/UpdateRecoveryAlert.h"

namespace pellora {

UpdateController::UpdateController(Environment environment, std::shared_ptr<UpdatePreparation> preparation,
                                   std::function<bool()> canPrepare)
    : preparation(std::move(preparation)), canPrepare(std::move(canPrepare)), environment_(std::move(environment)) {}

UpdateUserDriver& UpdateController::driver() {
    if (driver_) return *driver_;
    auto display = std::make_shared<UpdateVersionDisplay>(environment_.bundle);
    // `standard` set before the first call wins over the factory; later changes have no effect
    // because driver_ is cached.
    auto standardDriver = standard ? standard : environment_.makeStandardDriver(display);
    driver_ = std::make_shared<UpdateUserDriver>(
        UpdateUserDriver::Environment{environment_.application, environment_.alerts}, std::move(standardDriver),
        std::move(display));
    driver_->confirm = confirm;
    // weak_from_this is empty unless a shared_ptr owns this controller; the hooks then answer
    // false or do nothing.
    std::weak_ptr<UpdateController> weak = weak_from_this();
    driver_->install = [weak]() -> Task<bool> {
        auto self = weak.lock();
        if (!self) co_return false;
        co_return co_await self->prepareInstallation();
    };
    driver_->canceled = [weak]() -> Task<void> {
        if (auto self = weak.lock()) co_await self->cancelInstallation();
    };
    return *driver_;
}

Updater& UpdateController::updater() {
    // driver() runs first, so the updater always gets the same cached driver, with this controller
    // as its delegate.
    if (!updater_) updater_ = environment_.makeUpdater(driver(), *this);
    return *updater_;
}

void UpdateController::start() {
    try {
        updater().start();
    } catch (const std::exception& error) {
        logLine("[update] The updater failed to start: " + describeError(error));
    }
}

void UpdateController::checkForUpdates() { updater().checkForUpdates(); }

void UpdateController::updaterWillRelaunchApplication(const std::filesystem::path& executable) {
    environment_.relaunch(executable);
}

void UpdateController::updaterDidAbort(std::exception_ptr) {
    // Finished cancellations are pruned on each abort, so only running ones are kept.
    std::erase_if(tasks_, [](const ScopedTask& task) { return task.handle().isFinished(); });
    tasks_.emplace_back(spawn(cancelInstallation()));
}

Task<bool> UpdateController::prepareInstallation() {
    // The busy-shell refusal surfaces as an exception when the driver awaits this task.
    if (!canPrepare()) throw updateError(localizedText(TextTable::update, 6));
    co_return co_await preparation->prepare();
}

Task<void> UpdateController::cancelInstallation() {
    try {
        co_await preparation->cancel();
    } catch (const CancelledError&) {
        // Cancellation propagates unchanged; any other failure shows the recovery alert instead of
        // propagating.
        throw;
    } catch (const std::exception& error) {
        showUpdateRecoveryAlert(environment_.application, environment_.alerts, error);
    }
}

}  // namespace pellora
