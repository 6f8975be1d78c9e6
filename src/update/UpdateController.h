// Owns the update framework's updater and answers its questions: whether to relaunch
// (only after a preparation that is ready), what an aborted update means (a cancellation
// of the preparation), and, through its user driver, whether the Engine may be prepared
// for the installation now.
//
// Main thread. Created lazily by the shell controller and kept until the application quits.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "base/Task.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/BundleInfo.h"
#include "platform/Updater.h"
#include "platform/UpdaterDelegate.h"
#include "platform/UpdaterUserDriver.h"
#include "platform/UpdaterVersionDisplaying.h"
#include "update/UpdatePreparation.h"
#include "update/UpdateUserDriver.h"

namespace pellora {

class UpdateController final : public UpdaterDelegate, public std::enable_shared_from_this<UpdateController> {
public:
    struct Environment {
        Application& application;
        Alerts& alerts;
        const BundleInfo& bundle;
        // The framework's updater, working through `driver` and answering to `delegate`.
        std::function<std::unique_ptr<Updater>(UpdaterUserDriver& driver, UpdaterDelegate& delegate)> makeUpdater;
        // The framework's standard update windows, which ask `display` how to show versions.
        std::function<std::shared_ptr<UpdaterUserDriver>(std::shared_ptr<UpdaterVersionDisplaying> display)>
            makeStandardDriver;
        // Ends the application so that `executable` starts in its place.
        std::function<void(const std::filesystem::path& executable)> relaunch;
    };

    UpdateController(Environment environment, std::shared_ptr<UpdatePreparation> preparation,
                     std::function<bool()> canPrepare);

    // Creates the updater and starts its schedule; a failure is logged, and there are no
    // updates until the next launch.
    void start();
    // The person asked ("Check for Updates…").
    void checkForUpdates();

    UpdateUserDriver& driver();

    bool updaterShouldRelaunchApplication() override { return preparation->shouldRelaunch(); }
    void updaterWillRelaunchApplication(const std::filesystem::path& executable) override;
    void updaterDidAbort(std::exception_ptr error) override;

    std::shared_ptr<UpdatePreparation> preparation;
    std::function<bool()> canPrepare;
    // The standard windows; made from the environment when absent at first use.
    std::shared_ptr<UpdaterUserDriver> standard;
    // Replaces the consent alert when set (before first use of the driver).
    std::function<Task<bool>()> confirm;

private:
    Updater& updater();
    // The driver's install: prepares the Engine, unless the shell is busy.
    Task<bool> prepareInstallation();
    // The installation was dismissed or aborted: the preparation recovers.
    Task<void> cancelInstallation();

    Environment environment_;
    std::shared_ptr<UpdateUserDriver> driver_;
    std::unique_ptr<Updater> updater_;
    std::vector<ScopedTask> tasks_;
};

}  // namespace pellora
