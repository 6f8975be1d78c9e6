/*
 * Implements the updater's steps as coroutines. Requests go through the HTTP client port, and
 * blocking file work (staging, unpacking, swapping, cleanup) runs on the work queue via offload,
 * each job capturing its own copy of the installer. get serves both the feed check and the archive
 * download. It checks every URL on each hop, caps redirects, demands status 200 and bounds the
 * body length. download ties the staging folder to a StagingCleanup guard released only after
 * unpacking succeeds, so any earlier exit removes the folder.
 */
#include "update/SignedFeedUpdater.h"

#include "base/Log.h"
#include "platform/posix/update/FeedXmlReader.h"
#include "platform/posix/update/InfoPlistStrings.h"
#include "update/UpdateArchive.h"
#include "update/UpdateFeed.h"

namespace pellora {

namespace {

constexpr double kFeedTimeout = 60;
constexpr double kDownloadSilence = 60;

// Removes the staging folder on the work queue when a download ends early, however it
// ends: a failure, a refused archive, or its task cancelled.
class StagingCleanup {
public:
    StagingCleanup(WorkQueue& work, UpdateInstaller installer) : work_(work), installer_(std::move(installer)) {}
    // Runs on every exit from download unless keep was called; the job holds its own installer
    // copy, so it does not refer to this guard.
    ~StagingCleanup() {
        if (kept_) return;
        try {
            work_.dispatch([installer = installer_](WorkContext&) { installer.removeStaging(); }, [] {});
        } catch (...) {
            installer_.removeStaging();  // no worker left: the folder must still go
        }
    }
    StagingCleanup(const StagingCleanup&) = delete;
    StagingCleanup& operator=(const StagingCleanup&) = delete;

    void keep() { kept_ = true; }

private:
    WorkQueue& work_;
    UpdateInstaller installer_;
    bool kept_ = false;
};

// How much of the body arrived, wherever it went.
std::uintmax_t bodyLength(const HttpResponse& response, const std::optional<std::filesystem::path>& bodyFile) {
    // Without a body file the body is in memory; with one, a file that cannot be measured counts
    // as 0 bytes.
    if (!bodyFile) return response.body.size();
    std::error_code error;
    const auto size = std::filesystem::file_size(*bodyFile, error);
    return error ? 0 : size;
}

}  // namespace

SignedFeedUpdater::SignedFeedUpdater(Ports ports, UpdateSettings settings, UpdateInstaller installer,
                                     std::string currentVersion, std::string systemVersion)
    : ports_(std::move(ports)),
      settings_(std::move(settings)),
      installer_(std::move(installer)),
      currentVersion_(std::move(currentVersion)),
      systemVersion_(std::move(systemVersion)) {}

// Unreadable settings, then an installer that cannot install, each yield null before any work; a
// missing CFBundleVersion counts as 0.
std::unique_ptr<SignedFeedUpdater> SignedFeedUpdater::create(Ports ports, const BundleInfo& bundle) {
    auto settings = UpdateSettings::read(bundle);
    if (!settings) return nullptr;
    UpdateInstaller installer(bundle.bundlePath());
    if (!installer.canInstall()) return nullptr;
    return std::make_unique<SignedFeedUpdater>(std::move(ports), std::move(*settings), std::move(installer),
                                               bundle.infoString("CFBundleVersion").value_or("0"),
                                               UpdateFeed::systemVersion());
}

Task<HttpResponse> SignedFeedUpdater::get(std::string url, std::optional<std::size_t> bodyLimit,
                                          UpdaterError::Code failure, std::function<void(std::uint64_t)> onData,
                                          std::optional<std::filesystem::path> bodyFile) {
    // Every refusal is logged with the current URL and thrown under the caller's code, so feed and
    // download failures keep their own codes.
    auto fail = [&](const std::string& reason) {
        logLine("[update] " + url + ": " + reason);
        return UpdaterError(failure, "The update could not be fetched: " + reason + ".");
    };
    // Each pass fetches one URL; a redirect target is checked again by isAcceptableUrl at the top
    // of the next pass.
    for (int redirects = 0;; ++redirects) {
        if (!UpdateSettings::isAcceptableUrl(url)) throw fail("only https (or http on loopback) is fetched");
        HttpRequest request{url};
        request.requestTimeout = bodyLimit ? kDownloadSilence : kFeedTimeout;
        request.bodyLimit = bodyLimit;
        request.bodyFile = bodyFile;
        if (onData) {
            // The client counts from the start of each response; the observer hears increments.
            request.onProgress = [onData, counted = std::make_shared<std::uint64_t>(0)](std::uint64_t received) {
                // Reports of 100 then 250 bytes reach the observer as 100 and 150; the counter is
                // made per pass, so it restarts at 0 after a redirect.
                if (received > *counted) onData(received - *counted);
                *counted = received;
            };
        }
        auto result = co_await fetch(*ports_.http, request);
        // A failure to write the body file is reported as a save failure rather than a fetch
        // failure.
        if (result.error && result.error->code == HttpTransportError::cannotWriteToFile) {
            logLine("[update] " + result.error->description);
            throw UpdaterError(failure, "The update could not be saved: " + result.error->description + ".");
        }
        if (result.error) throw fail(result.error->description);
        auto& response = *result.response;
        const auto location = response.header("location");
        // A 3xx without a Location header is not followed and fails below as a non-200 answer.
        if (response.statusCode >= 300 && response.statusCode < 400 && location) {
            // redirects counts those already followed: five are followed (0 to 4), and a sixth
            // fails here.
            if (redirects == kMaxRedirects) throw fail("too many redirects");
            url = *location;
            continue;
        }
        if (response.statusCode != 200) throw fail("the server answered " + std::to_string(response.statusCode));
        // Even a 200 fails when the body exceeds the limit; for the download the limit is the
        // item's announced archive length.
        if (bodyLimit && bodyLength(response, bodyFile) > *bodyLimit) throw fail("the answer is longer than announced");
        co_return std::move(response);
    }
}

Task<std::optional<UpdateItem>> SignedFeedUpdater::check() {
    auto response = co_await get(settings_.feedUrl, FeedXmlReader::kMaxBytes, UpdaterError::feedRefused);
    auto feed = co_await offload(*ports_.work, [body = std::move(response.body)] { return UpdateFeed::parse(body); });
    for (const auto& reason : feed.skipped()) logLine("[update] Feed item skipped: " + reason);
    co_return feed.bestItem(currentVersion_, systemVersion_);
}

// The archive streams into the staging folder as it arrives: it is never held in memory,
// and nothing of it is unpacked before its length and signature were checked.
Task<std::filesystem::path> SignedFeedUpdater::download(UpdateItem item, DownloadProgress progress) {
    StagingCleanup staging(*ports_.work, installer_);
    // The guard already exists when the folder is created, so a failure or cancellation at any
    // later await removes it.
    co_await offload(*ports_.work, [installer = installer_] { installer.createStaging(); });
    co_await get(item.archiveUrl, static_cast<std::size_t>(item.archiveLength), UpdaterError::downloadFailed,
                 progress.onData, installer_.downloadPath());
    // Called once the whole archive is on disk, before unpacking starts.
    if (progress.onExtracting) progress.onExtracting();
    auto staged = co_await offload(*ports_.work, [installer = installer_, key = settings_.publicKey,
                                                  current = currentVersion_,
                                                  item = std::move(item)](WorkContext& context) {
        try {
            // The cancellation callback lets unpack stop once the task is cancelled; its errors
            // are logged on the worker and rethrown to the awaiting caller.
            return UpdateArchive::unpack(installer.downloadPath(), item, key, installer.unpackDirectory(), current,
                                         [&context] { return context.isCancelled(); });
        } catch (const std::exception& error) {
            logLine("[update] " + describeError(error));
            throw;
        }
    });
    // Reached only after unpack returned, so only a finished download keeps the staging folder.
    staging.keep();
    co_return staged;
}

Task<UpdateInstaller::Installed> SignedFeedUpdater::install(std::filesystem::path stagedBundle, UpdateItem item) {
    // Taking the context makes a cancelled await wait for the swap to finish: a swap is
    // never abandoned halfway.
    co_return co_await offload(*ports_.work, [installer = installer_, stagedBundle = std::move(stagedBundle),
                                              version = std::move(item.version)](WorkContext&) {
        std::string executable;
        // A missing or unreadable Info.plist, or one without CFBundleExecutable, leaves executable
        // empty and refuses the install before anything is swapped.
        if (auto info = InfoPlistStrings::read(stagedBundle / "Contents" / "Info.plist")) {
            if (auto found = info->find("CFBundleExecutable"); found != info->end()) executable = found->second;
        }
        if (executable.empty()) {
            throw UpdaterError(UpdaterError::installFailed, "The update could not be installed: it names no executable.");
        }
        return installer.install(stagedBundle, executable, version);
    });
}

Task<void> SignedFeedUpdater::discardDownload() {
    co_await offload(*ports_.work, [installer = installer_] { installer.removeStaging(); });
}

Task<std::optional<std::string>> SignedFeedUpdater::finishPreviousUpdate() {
    co_return co_await offload(*ports_.work, [installer = installer_] { return installer.finishPreviousUpdate(); });
}

}  // namespace pellora
