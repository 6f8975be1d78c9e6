// The update framework's standard windows as a record: every call in order, and the last
// reply, acknowledgement and cancellation each window was given, for the test to answer.
#pragma once

#include <string>
#include <vector>

#include "platform/UpdaterUserDriver.h"

namespace pellora {

// Each show call appends a short label to calls. "found" adds the version, "error" adds the
// message and "expect" adds the length. Callbacks are kept for the test to invoke, and each new
// one replaces the previous callback of its kind, so only the latest window can be answered.
class FakeUpdaterUserDriver final : public UpdaterUserDriver {
public:
    void showUserInitiatedUpdateCheck(std::function<void()> cancellation) override {
        calls.push_back("checking");
        cancel = std::move(cancellation);
    }
    // The stage is not recorded, so calls looks the same for every stage.
    void showUpdateFound(const UpdateItem& item, Stage, Reply answer) override {
        calls.push_back("found " + item.displayVersion);
        reply = std::move(answer);
    }
    // The not-found and error windows share acknowledge, so whichever came last is the one a test
    // can acknowledge.
    void showUpdateNotFound(Acknowledgement acknowledgement) override {
        calls.push_back("not found");
        acknowledge = std::move(acknowledgement);
    }
    void showUpdaterError(const std::string& message, Acknowledgement acknowledgement) override {
        calls.push_back("error " + message);
        acknowledge = std::move(acknowledgement);
    }
    // The checking and download windows share cancel, so starting a download replaces the check's
    // cancellation.
    void showDownloadInitiated(std::function<void()> cancellation) override {
        calls.push_back("download");
        cancel = std::move(cancellation);
    }
    void showDownloadDidReceiveExpectedContentLength(std::uint64_t length) override {
        calls.push_back("expect " + std::to_string(length));
    }
    // Chunks are summed rather than logged. Chunks of 100 and 50 leave received at 150 and add
    // nothing to calls.
    void showDownloadDidReceiveData(std::uint64_t length) override { received += length; }
    void showDownloadDidStartExtractingUpdate() override { calls.push_back("extracting"); }
    void showReadyToInstallAndRelaunch(Reply answer) override {
        calls.push_back("ready");
        reply = std::move(answer);
    }
    void showInstallingUpdate() override { calls.push_back("installing"); }
    void dismissUpdateInstallation() override { calls.push_back("dismiss"); }
    void showUpdateInFocus() override { calls.push_back("focus"); }

    std::vector<std::string> calls;
    Reply reply;
    Acknowledgement acknowledge;
    std::function<void()> cancel;
    std::uint64_t received = 0;
};

}  // namespace pellora
