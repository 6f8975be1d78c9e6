// Everything the update framework shows a person, in the order an update goes: a check in
// progress, an update found or none, the download and unpacking, the moment of
// installation, errors. Replies and acknowledgements may come later, on the main thread;
// a reply given after the framework moved on is ignored by the framework. Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/UpdateItem.h"

namespace pellora {

class UpdaterUserDriver {
public:
    // The person's answer to an offered update. Values are the framework's reply values.
    enum class Choice { dismiss = 0, install = 1, skip = 2 };
    // How far an offered update already is.
    enum class Stage { notDownloaded = 0, downloaded = 1, installing = 2 };
    using Reply = std::function<void(Choice)>;
    using Acknowledgement = std::function<void()>;

    virtual ~UpdaterUserDriver() = default;

    // A check the person started is running; `cancellation` stops it.
    virtual void showUserInitiatedUpdateCheck(std::function<void()> cancellation) = 0;
    virtual void showUpdateFound(const UpdateItem& item, Stage stage, Reply reply) = 0;
    virtual void showUpdateNotFound(Acknowledgement acknowledgement) = 0;
    virtual void showUpdaterError(const std::string& message, Acknowledgement acknowledgement) = 0;
    virtual void showDownloadInitiated(std::function<void()> cancellation) = 0;
    virtual void showDownloadDidReceiveExpectedContentLength(std::uint64_t length) = 0;
    // `length` bytes more arrived.
    virtual void showDownloadDidReceiveData(std::uint64_t length) = 0;
    virtual void showDownloadDidStartExtractingUpdate() = 0;
    virtual void showReadyToInstallAndRelaunch(Reply reply) = 0;
    virtual void showInstallingUpdate() = 0;
    // The installation will not go ahead (declined, failed or over): its windows close.
    virtual void dismissUpdateInstallation() = 0;
    // Brings whatever window the update shows to the front.
    virtual void showUpdateInFocus() = 0;
};

}  // namespace pellora
