// Installs or upgrades the local Engine from the payload inside the application bundle:
// decides whether the installation on disk needs it (plan), stages and unpacks the payload
// in a temporary directory and runs the installer that comes inside it, handing the
// installer's progress lines to the caller. Keeps no state between calls. Called on the
// main thread; its child processes run on worker threads and its file copies on a work
// queue (so are the removals of its staging directories). Owned by main() and shared with
// the shell controller, which serializes syncs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Error.h"
#include "base/Task.h"
#include "engine/StartupProcess.h"
#include "platform/DirectoryLocks.h"
#include "platform/ProcessLauncher.h"
#include "platform/WorkQueue.h"

namespace pellora {

class EngineSync {
public:
    enum class Plan { skip, firstInstall, upgrade };

    // The failures of a sync, each with its English description (not localized).
    class SyncError final : public Error {
    public:
        enum class Case { bundledPayloadMissing, installScriptFailed, extractionFailed, bundledInstallerMissing };
        static SyncError bundledPayloadMissing(const std::string& architecture);
        static SyncError installScriptFailed(std::int32_t status, const std::string& output);
        static SyncError extractionFailed(const std::string& detail);
        static SyncError bundledInstallerMissing();
        Case kind() const { return kind_; }
        std::int32_t status() const { return status_; }

    private:
        SyncError(Case kind, std::string description);
        Case kind_;
        std::int32_t status_ = 0;
    };

    struct Ports {
        // The bundle's "engine-payload" resource folder.
        std::filesystem::path payloadDirectory;
        std::shared_ptr<StartupProcess> runner;
        // Where the payload files are copied (a separate task).
        std::shared_ptr<WorkQueue> fileQueue;
        std::filesystem::path temporaryDirectory;
        // Mark a staging directory as in use, so that only ones left by a sync that ended
        // without cleaning up (a killed application) are swept.
        std::shared_ptr<DirectoryLocks> locks;
        // The application's own environment, the base of the installer's.
        std::function<Environment()> environment;
    };

    // The archive's content is architecture-independent, so its name never changes.
    static constexpr const char* kArchitecture = "arm64";
    static constexpr const char* kDownloadHost = "pellora.app";

    explicit EngineSync(Ports ports);

    // The payload's version text, trimmed; absent when unreadable, not UTF-8 or empty.
    std::optional<std::string> payloadVersion() const;
    Plan plan(const std::filesystem::path& directory) const;
    // Runs the plan against `directory`; `onProgress` gets every progress line of the
    // installer on the main thread, in order. Throws SyncError or the staging directory's
    // creation error; leaves no staging directory behind, and first removes those that
    // syncs killed earlier left behind.
    Task<void> sync(std::filesystem::path directory, Plan plan, std::function<void(std::string)> onProgress) const;

    // -1, 0 or 1: numeric cores first, then pre-release identifiers.
    static int compareVersions(std::string_view a, std::string_view b);
    static const char* caseName(Plan plan);
    // The installer's PATH: the system's command directories put in front when missing.
    static std::string installerSearchPath(const std::optional<std::string>& inherited);
    Environment installerEnvironment() const;
    // Removes this user's staging directories that no live sync holds; answers their paths.
    static std::vector<std::filesystem::path> sweepStaleStaging(DirectoryLocks& locks,
                                                               const std::filesystem::path& temporaryDirectory);

private:
    // Without white space and line breaks at either end.
    static std::string trimmed(std::string_view text);
    std::filesystem::path archivePath() const;
    // The sync's work inside its staging directory: stage, unpack, run the installer.
    Task<void> installFrom(std::filesystem::path stagingPath, std::filesystem::path directory, Plan plan,
                           std::function<void(std::string)> onProgress, Environment environment) const;
    std::filesystem::path scriptPath() const;

    Ports ports_;
};

}  // namespace pellora
