#include "update/SignedFeedUpdater.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/Log.h"
#include "platform/posix/Fd.h"
#include "platform/posix/update/FeedXmlReader.h"
#include "platform/posix/update/InfoPlistStrings.h"
#include "update/UpdateArchive.h"
#include "update/UpdateFeed.h"

namespace pellora {

namespace {

constexpr double kFeedTimeout = 60;
constexpr double kDownloadSilence = 60;

// Writes the downloaded archive; a full disk or any other write failure throws.
void writeArchive(const std::filesystem::path& path, const std::string& bytes) {
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    std::size_t written = 0;
    while (fd.get() >= 0 && written < bytes.size()) {
        const auto count = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        written += static_cast<std::size_t>(count);
    }
    if (fd.get() < 0 || written < bytes.size() || ::fsync(fd.get()) != 0) {
        throw UpdaterError(UpdaterError::downloadFailed,
                           "The update could not be saved: " + std::string(std::strerror(errno)) + ".");
    }
}

}  // namespace

SignedFeedUpdater::SignedFeedUpdater(Ports ports, UpdateSettings settings, UpdateInstaller installer,
                                     std::string currentVersion, std::string systemVersion)
    : ports_(std::move(ports)),
      settings_(std::move(settings)),
      installer_(std::move(installer)),
      currentVersion_(std::move(currentVersion)),
      systemVersion_(std::move(systemVersion)) {}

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
                                          UpdaterError::Code failure, std::function<void(std::uint64_t)> onData) {
    auto fail = [&](const std::string& reason) {
        logLine("[update] " + url + ": " + reason);
        return UpdaterError(failure, "The update could not be fetched: " + reason + ".");
    };
    for (int redirects = 0;; ++redirects) {
        if (!UpdateSettings::isAcceptableUrl(url)) throw fail("only https (or http on loopback) is fetched");
        HttpRequest request{url};
        request.requestTimeout = bodyLimit ? kDownloadSilence : kFeedTimeout;
        request.bodyLimit = bodyLimit;
        if (onData) {
            // The client counts from the start of each response; the observer hears increments.
            request.onProgress = [onData, counted = std::make_shared<std::uint64_t>(0)](std::uint64_t received) {
                if (received > *counted) onData(received - *counted);
                *counted = received;
            };
        }
        auto result = co_await fetch(*ports_.http, request);
        if (result.error) throw fail(result.error->description);
        auto& response = *result.response;
        const auto location = response.header("location");
        if (response.statusCode >= 300 && response.statusCode < 400 && location) {
            if (redirects == kMaxRedirects) throw fail("too many redirects");
            url = *location;
            continue;
        }
        if (response.statusCode != 200) throw fail("the server answered " + std::to_string(response.statusCode));
        if (bodyLimit && response.body.size() > *bodyLimit) throw fail("the answer is longer than announced");
        co_return std::move(response);
    }
}

Task<std::optional<UpdateItem>> SignedFeedUpdater::check() {
    auto response = co_await get(settings_.feedUrl, FeedXmlReader::kMaxBytes, UpdaterError::feedRefused);
    auto feed = co_await offload(*ports_.work, [body = std::move(response.body)] { return UpdateFeed::parse(body); });
    for (const auto& reason : feed.skipped()) logLine("[update] Feed item skipped: " + reason);
    co_return feed.bestItem(currentVersion_, systemVersion_);
}

Task<std::filesystem::path> SignedFeedUpdater::download(UpdateItem item, DownloadProgress progress) {
    auto response = co_await get(item.archiveUrl, static_cast<std::size_t>(item.archiveLength),
                                 UpdaterError::downloadFailed, progress.onData);
    if (progress.onExtracting) progress.onExtracting();
    // The work owns copies of what it uses, and cleans up on its own thread: removing an
    // unpacked bundle takes longer than a frame.
    co_return co_await offload(*ports_.work, [installer = installer_, key = settings_.publicKey,
                                              current = currentVersion_, item = std::move(item),
                                              body = std::move(response.body)](WorkContext& context) {
        try {
            installer.createStaging();
            writeArchive(installer.downloadPath(), body);
            return UpdateArchive::unpack(installer.downloadPath(), item, key, installer.unpackDirectory(), current,
                                         [&context] { return context.isCancelled(); });
        } catch (const std::exception& error) {
            logLine("[update] " + describeError(error));
            installer.removeStaging();
            throw;
        }
    });
}

Task<UpdateInstaller::Installed> SignedFeedUpdater::install(std::filesystem::path stagedBundle, UpdateItem item) {
    // Taking the context makes a cancelled await wait for the swap to finish: a swap is
    // never abandoned halfway.
    co_return co_await offload(*ports_.work, [installer = installer_, stagedBundle = std::move(stagedBundle),
                                              version = std::move(item.version)](WorkContext&) {
        std::string executable;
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
