// The updater's steps, each awaited on the main thread with its blocking part on a worker:
// check the signed feed for a higher release, download its archive into the staging
// folder beside the bundle and turn it into a verified, unpacked bundle, and swap that
// bundle in. Redirects are followed only to URLs the updater may fetch (never file:). A
// failure leaves the staging folder removed and the installed bundle untouched. Main
// thread; owned by the update controller, which drives the update windows around it.
#pragma once

#include <filesystem>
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
    // Downloads `item`'s archive, checks and unpacks it; answers the unpacked bundle.
    // Throws UpdaterError (downloadFailed, archiveRefused) or CancelledError.
    Task<std::filesystem::path> download(UpdateItem item);
    // Swaps the unpacked bundle in. Throws UpdaterError (installFailed).
    Task<UpdateInstaller::Installed> install(std::filesystem::path stagedBundle, UpdateItem item);

    UpdateInstaller& installer() { return installer_; }

private:
    // GETs `url`, following acceptable redirects; answers a 200 response.
    Task<HttpResponse> get(std::string url, std::optional<std::size_t> bodyLimit, UpdaterError::Code failure);

    Ports ports_;
    UpdateSettings settings_;
    UpdateInstaller installer_;
    std::string currentVersion_;
    std::string systemVersion_;
};

}  // namespace pellora
