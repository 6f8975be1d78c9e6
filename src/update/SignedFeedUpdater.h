// The updater's steps, each awaited on the main thread with its blocking part on a worker:
// check the signed feed for a higher release, download its archive into the staging
// folder beside the bundle and turn it into a verified, unpacked bundle, and swap that
// bundle in. Redirects are followed only to URLs the updater may fetch (never file:). A
// failure leaves the staging folder removed and the installed bundle untouched. Main
// thread; owned by the update controller, which drives the update windows around it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/Task.h"
#include "platform/BundleInfo.h"
#include "platform/HttpClient.h"
#include "platform/UpdateItem.h"
#include "platform/UpdaterError.h"
#include "platform/WorkQueue.h"
#include "update/UpdateInstaller.h"
#include "update/UpdateSettings.h"

namespace pellora {

class SignedFeedUpdater {
public:
    struct Ports {
        std::shared_ptr<HttpClient> http;
        std::shared_ptr<WorkQueue> work;
    };
    static constexpr int kMaxRedirects = 5;

    SignedFeedUpdater(Ports ports, UpdateSettings settings, UpdateInstaller installer, std::string currentVersion,
                      std::string systemVersion);

    // An updater for `bundle`, or null (after one log line) when it names no usable feed
    // and key, or this user cannot replace it.
    static std::unique_ptr<SignedFeedUpdater> create(Ports ports, const BundleInfo& bundle);

    // The highest release above the running one that runs here; absent when there is none.
    // Throws UpdaterError (feedRefused).
    Task<std::optional<UpdateItem>> check();
    // What a download tells while it runs, on the main thread.
    struct DownloadProgress {
        std::function<void(std::uint64_t more)> onData;  // `more` bytes arrived
        std::function<void()> onExtracting;              // the archive is complete
    };
    // Downloads `item`'s archive, checks and unpacks it; answers the unpacked bundle.
    // Throws UpdaterError (downloadFailed, archiveRefused) or CancelledError.
    Task<std::filesystem::path> download(UpdateItem item, DownloadProgress progress = {});
    // Swaps the unpacked bundle in. Throws UpdaterError (installFailed).
    Task<UpdateInstaller::Installed> install(std::filesystem::path stagedBundle, UpdateItem item);

    // Removes what a download left (the person declined, or the installation failed).
    Task<void> discardDownload();
    // At launch: this bundle has started, so what the update before it kept or left goes.
    // Answers the version that update installed, when there was one.
    Task<std::optional<std::string>> finishPreviousUpdate();

    UpdateInstaller& installer() { return installer_; }

private:
    // GETs `url`, following acceptable redirects; answers a 200 response. With `bodyFile`,
    // the body is in that file rather than in the response.
    Task<HttpResponse> get(std::string url, std::optional<std::size_t> bodyLimit, UpdaterError::Code failure,
                           std::function<void(std::uint64_t)> onData = {},
                           std::optional<std::filesystem::path> bodyFile = std::nullopt);

    Ports ports_;
    UpdateSettings settings_;
    UpdateInstaller installer_;
    std::string currentVersion_;
    std::string systemVersion_;
};

}  // namespace pellora
