// Sits between the update framework and its standard windows: everything passes through
// to them, except the moment of installation, which becomes the application's own consent
// alert followed by the Engine's preparation for the update. Only the latest consent flow
// may answer the framework; a dismissal invalidates an open alert.
//
// Main thread. Made by the update controller on first use and kept with it; its `install`
// and `canceled` hold the controller weakly.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/Task.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/UpdaterUserDriver.h"
#include "update/UpdateVersionDisplay.h"

namespace pellora {

class UpdateUserDriver final : public UpdaterUserDriver, public std::enable_shared_from_this<UpdateUserDriver> {
public:
    struct Environment {
        Application& application;
        Alerts& alerts;
    };

    UpdateUserDriver(Environment environment, std::shared_ptr<UpdaterUserDriver> standard,
                     std::shared_ptr<UpdateVersionDisplay> versionDisplay);

    void showUserInitiatedUpdateCheck(std::function<void()> cancellation) override;
    void showUpdateFound(const UpdateItem& item, Stage stage, Reply reply) override;
    void showUpdateNotFound(Acknowledgement acknowledgement) override;
    void showUpdaterError(const std::string& message, Acknowledgement acknowledgement) override;
    void showDownloadInitiated(std::function<void()> cancellation) override;
    void showDownloadDidReceiveExpectedContentLength(std::uint64_t length) override;
    void showDownloadDidReceiveData(std::uint64_t length) override;
    void showDownloadDidStartExtractingUpdate() override;
    void showReadyToInstallAndRelaunch(Reply reply) override;
    void showInstallingUpdate() override;
    void dismissUpdateInstallation() override;
    void showUpdateInFocus() override;

    std::shared_ptr<UpdaterUserDriver> standard;
    std::shared_ptr<UpdateVersionDisplay> versionDisplay;
    // Prepares the installation: true to go ahead, false to decline; fails with the reason.
    std::function<Task<bool>()> install;
    // Replaces the consent alert when set.
    std::function<Task<bool>()> confirm;
    std::shared_ptr<ModalAlert> consentAlert;
    // The installation was dismissed.
    std::function<Task<void>()> canceled;
    bool pending = false;
    std::uint64_t generation = 0;

private:
    void runConsentFlow(Reply reply, Choice declineValue);
    Task<void> consentFlow(Reply reply, Choice declineValue, std::uint64_t remembered);
    Task<bool> askConsent();
    Task<void> showErrorAfterCancel(std::string message, Acknowledgement acknowledgement);
    void keep(Task<void> task);

    Environment environment_;
    std::vector<ScopedTask> tasks_;
};

}  // namespace pellora
