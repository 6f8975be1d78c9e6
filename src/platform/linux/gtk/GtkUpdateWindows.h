// The update framework's standard windows, in GTK: one window that follows the update
// from the check to the installation (checking, found with release notes, none found,
// download progress, unpacking, ready, installing, error). Every control has an
// accessibility id ("update.*"). The window's close button answers like its cancelling
// button. Main thread; made by the update controller, kept with its driver.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/UpdaterUserDriver.h"
#include "platform/UpdaterVersionDisplaying.h"

namespace pellora {

class GtkUpdateWindows final : public UpdaterUserDriver {
public:
    // `bundleVersion` is the running bundle's display version.
    GtkUpdateWindows(std::string applicationName, std::string bundleVersion,
                     std::shared_ptr<UpdaterVersionDisplaying> versionDisplay);
    ~GtkUpdateWindows() override;
    GtkUpdateWindows(const GtkUpdateWindows&) = delete;
    GtkUpdateWindows& operator=(const GtkUpdateWindows&) = delete;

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

    // One button of a page: its title, accessibility id, what it does, and whether the
    // window closes afterwards.
    struct Button {
        std::string title;
        std::string accessibilityId;
        std::function<void()> action;
        bool closes = true;
    };

private:
    enum class Progress { none, pulsing, fraction };
    struct Page {
        std::string title;
        std::string message;
        std::string releaseNotes;
        std::string releaseNotesLink;
        Progress progress = Progress::none;
        std::vector<Button> buttons;  // the last one is the default
        // What the window's close button does: the button at this index (none: just close).
        int closeAnswer = -1;
    };

    void show(Page page);
    void close();
    void press(std::size_t index);
    void updateFraction();

    std::string applicationName_;
    std::string bundleVersion_;
    std::shared_ptr<UpdaterVersionDisplaying> versionDisplay_;
    GtkWidget* window_ = nullptr;
    GtkWidget* progressBar_ = nullptr;
    guint pulseSource_ = 0;
    Page page_;
    std::uint64_t expected_ = 0;
    std::uint64_t received_ = 0;
};

}  // namespace pellora
