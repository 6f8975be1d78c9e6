// Puts an unpacked bundle in place of the running one. Everything happens in a staging
// folder beside the bundle (".<bundle name>.update", on the same file system, so the swap
// is a rename): the download, the unpacked bundle, and after the swap the previous bundle,
// kept with a marker until the next launch has started the new one. A bundle this user
// cannot replace is reported once and never updated (no password is ever asked for).
// Blocking file work: runs on a worker, except canInstall(). Owned by the updater.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/posix/update/DirectoryExchange.h"

namespace pellora {

class UpdateInstaller {
public:
    explicit UpdateInstaller(std::filesystem::path bundle,
                             DirectoryExchange::ExchangeCall exchange = DirectoryExchange::systemExchange);

    const std::filesystem::path& bundle() const { return bundle_; }
    std::filesystem::path stagingDirectory() const;
    std::filesystem::path downloadPath() const { return stagingDirectory() / "update.tar.xz"; }
    std::filesystem::path unpackDirectory() const { return stagingDirectory() / "unpacked"; }

    // Whether this user can swap the bundle: its folder and the bundle itself writable,
    // on a writable file system. The first "no" is logged; later ones are not.
    bool canInstall();

    // A fresh, empty staging folder (whatever an earlier run left is removed first).
    // Throws UpdaterError (installFailed).
    void createStaging() const;
    // Removes the staging folder and everything in it; never throws.
    void removeStaging() const noexcept;

    struct Installed {
        std::filesystem::path executable;  // the new bundle's executable, to relaunch
        DirectoryExchange::Method method;
    };
    // Swaps `stagedBundle` (inside the staging folder) with the installed bundle and marks
    // the previous one, now in its place, as kept for `version`. Throws UpdaterError
    // (installFailed) with the installed bundle untouched.
    Installed install(const std::filesystem::path& stagedBundle, const std::string& executableName,
                      const std::string& version) const;
    // Swaps the kept previous bundle back (the new one could not be started). Throws
    // UpdaterError (installFailed) when there is none or the swap fails.
    void restorePrevious() const;
    // At launch: the bundle has started, so the previous one kept by an update goes, and
    // so does what an interrupted update left. Answers the version that update installed,
    // when there was one.
    std::optional<std::string> finishPreviousUpdate() const;

private:
    std::filesystem::path markerPath() const { return stagingDirectory() / "installed"; }
    std::filesystem::path keptBundle() const;

    std::filesystem::path bundle_;
    DirectoryExchange::ExchangeCall exchange_;
    bool refusalLogged_ = false;
};

}  // namespace pellora
