/*
 * Swaps an installed application bundle with a newly unpacked one through a hidden staging folder
 * beside it. canInstall checks write access; createStaging empties the staging folder for the
 * download and unpacked bundle; install exchanges the bundles, parks the previous one at the kept
 * path and writes a version marker. restorePrevious swaps back and drops the marker;
 * finishPreviousUpdate, at the next launch, deletes the staging folder and answers the marker's
 * version.
 */
#include "update/UpdateInstaller.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "base/Files.h"
#include "base/Log.h"
#include "platform/UpdaterError.h"

namespace pellora {

namespace {

// Caps how many bytes are read back from the marker, which install fills with a version string.
constexpr std::size_t kMarkerLimit = 256;

// Why `path` cannot be changed by this user, or absent when it can.
std::optional<std::string> unwritable(const std::filesystem::path& path) {
    // Creating, removing or renaming entries takes write and search permission on a directory.
    if (::access(path.c_str(), W_OK | X_OK) == 0) return std::nullopt;
    return path.string() + ": " + std::strerror(errno);
}

}  // namespace

UpdateInstaller::UpdateInstaller(std::filesystem::path bundle, DirectoryExchange::ExchangeCall exchange)
    : bundle_(std::move(bundle)), exchange_(exchange) {}

std::filesystem::path UpdateInstaller::stagingDirectory() const {
    // For /Applications/App.app this gives /Applications/.App.app.update, a hidden sibling in the
    // same folder.
    return bundle_.parent_path() / ("." + bundle_.filename().string() + ".update");
}

// Continuing the example: /Applications/.App.app.update/unpacked/App.app, where the previous
// bundle rests after install.
std::filesystem::path UpdateInstaller::keptBundle() const { return unpackDirectory() / bundle_.filename(); }

bool UpdateInstaller::canInstall() {
    // Moving the bundle to another folder rewrites its "..": the bundle must be writable
    // as well as the folder that holds it.
    auto reason = unwritable(bundle_.parent_path());
    if (!reason) reason = unwritable(bundle_);
    if (!reason) return true;
    if (!refusalLogged_) {
        logLine("[update] Updates are off: this user cannot replace the bundle (" + *reason + ")");
        refusalLogged_ = true;
    }
    return false;
}

void UpdateInstaller::createStaging() const {
    removeStaging();
    std::error_code error;
    // create_directory also returns false when the folder still exists, that is, when
    // removeStaging could not delete it.
    if (!std::filesystem::create_directory(stagingDirectory(), error)) {
        throw UpdaterError(UpdaterError::installFailed,
                           "The update could not be installed: the staging folder cannot be created (" +
                               error.message() + ").");
    }
}

void UpdateInstaller::removeStaging() const noexcept {
    std::error_code error;
    std::filesystem::remove_all(stagingDirectory(), error);
}

UpdateInstaller::Installed UpdateInstaller::install(const std::filesystem::path& stagedBundle,
                                                   const std::string& executableName,
                                                   const std::string& version) const {
    const auto method = DirectoryExchange::exchange(bundle_, stagedBundle, exchange_);
    // The staged bundle keeps its name inside the staging folder; the kept one must be
    // found under the installed bundle's name.
    if (stagedBundle != keptBundle()) {
        std::error_code error;
        // After the exchange the previous bundle sits at stagedBundle; restorePrevious looks for
        // it only at keptBundle().
        std::filesystem::rename(stagedBundle, keptBundle(), error);
    }
    if (!writeFileAtomically(markerPath(), version, 0644)) {
        logLine("[update] The previous bundle is kept without its marker; the next launch removes it");
    }
    return {bundle_ / "Contents" / "MacOS" / executableName, method};
}

void UpdateInstaller::restorePrevious() const {
    std::error_code error;
    if (!std::filesystem::is_directory(keptBundle(), error)) {
        throw UpdaterError(UpdaterError::installFailed, "The previous version is no longer kept.");
    }
    DirectoryExchange::exchange(bundle_, keptBundle(), exchange_);
    std::filesystem::remove(markerPath(), error);
}

std::optional<std::string> UpdateInstaller::finishPreviousUpdate() const {
    std::error_code error;
    if (!std::filesystem::exists(stagingDirectory(), error)) return std::nullopt;
    // Read before removeStaging deletes it; when missing or unreadable, the folder is treated as
    // leftovers of an interrupted update.
    const auto marker = readWholeFile(markerPath(), kMarkerLimit);
    removeStaging();
    if (marker.status != FileReadStatus::ok) {
        logLine("[update] Removed what an interrupted update left");
        return std::nullopt;
    }
    logLine("[update] Version " + marker.bytes + " started; removed the previous version");
    return marker.bytes;
}

}  // namespace pellora
