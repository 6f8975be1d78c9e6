/*
 * Brings the Engine installation on disk up to the payload bundled with the application. plan()
 * compares the payload's version text with the installation's VERSION file. sync() first removes
 * staging directories that dead syncs left behind, then creates a locked staging directory and
 * hands its path to installFrom. installFrom copies the payload there, unpacks it with tar and
 * runs the install.sh found inside the unpacked release. Phase markers carrying kProgressPrefix go
 * to the caller's callback, and the same callback is handed to the runner for the installer run.
 * Whatever installFrom does, sync removes the staging directory on the file queue before passing
 * its failure on.
 */
#include "engine/EngineSync.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "base/Log.h"
#include "base/Uuid.h"
#include "engine/SearchPath.h"
#include "engine/Utf8Lossy.h"
#include "platform/ToolPaths.h"
#include "platform/posix/MachineArchitecture.h"

namespace pellora {

namespace fs = std::filesystem;

namespace {

// Put in front of each phase name installFrom reports, e.g. "PELLORA_PROGRESS_V1:unpacking".
constexpr const char* kProgressPrefix = "PELLORA_PROGRESS_V1:";

// The whole file as text; absent when it cannot be read or is not valid UTF-8.
std::optional<std::string> readUtf8File(const fs::path& path) {
    // Binary mode, so the bytes reach the UTF-8 check unchanged.
    std::ifstream stream(path, std::ios::binary);
    if (!stream) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    // Only badbit is tested, because reaching end of file is the normal way this read ends.
    if (stream.bad() || !isValidUtf8(text)) return std::nullopt;
    return text;
}

// Removes a directory tree, errors ignored. A tarball may unpack directories without write
// permission, which would keep their entries: those are made writable and removal retried.
void removeTree(const fs::path& path) {
    std::error_code error;
    fs::remove_all(path, error);
    // The first attempt is enough unless it failed; only then does the permission pass run.
    if (!error) return;
    // The walk stops at its first iteration error, and the retry below still runs.
    for (auto it = fs::recursive_directory_iterator(path, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        std::error_code ignored;
        // Linked directories are skipped, so permissions are never changed outside the tree.
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
            // Owner read, write and execute are added and other bits are kept, so the directory's
            // entries can be listed and unlinked.
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
    }
    // Second and last attempt; its error is dropped.
    fs::remove_all(path, error);
}

// Shared by the staging names and by the sweep, which only considers entries whose names start
// with it.
constexpr std::string_view kStagingPrefix = "pellora-engine-sync-";

// Owns the staging directory from its creation on: every way out of a sync removes it.
// It is created under a hidden name and gets its real name only once its lock is held, so a
// sweep (of this or another application sharing the temporary directory) never sees a
// staging directory of a live sync unlocked. The sync removes it on the file queue (remove());
// the destructor removes it only when the sync was torn down before it could, and lets the
// lock go after the removal.
class StagingDirectory {
public:
    StagingDirectory(DirectoryLocks& locks, const fs::path& temporaryDirectory) {
        // A fresh UUID per sync keeps concurrent syncs apart. The hidden
        // ".pellora-engine-sync-<uuid>" form starts with a dot, so the sweep's prefix match never
        // picks it up.
        const std::string name = std::string(kStagingPrefix) + makeUuidString();
        const fs::path pending = temporaryDirectory / ("." + name);
        fs::create_directories(pending);
        // The lock is taken before the rename, so the visible name only ever appears already
        // locked.
        lock_ = locks.tryLock(pending);
        if (!lock_) {
            // The hidden directory is removed here because a constructor that throws runs no
            // destructor.
            removeTree(pending);
            throw std::system_error(std::make_error_code(std::errc::device_or_resource_busy),
                                    "cannot lock " + pending.string());
        }
        path_ = temporaryDirectory / name;
        std::error_code error;
        fs::rename(pending, path_, error);
        if (error) {
            removeTree(pending);
            throw std::system_error(error, "cannot create " + path_.string());
        }
    }
    ~StagingDirectory() {
        // lock_ is destroyed after this body, so the lock is held until the tree is gone.
        if (!removed_) removeTree(path_);
    }
    StagingDirectory(const StagingDirectory&) = delete;
    StagingDirectory& operator=(const StagingDirectory&) = delete;
    const fs::path& path() const { return path_; }
    // Blocking: run it on a work queue.
    void remove() {
        removeTree(path_);
        // Set even when removeTree failed, because removeTree reports no errors; the destructor
        // then leaves the path alone.
        removed_ = true;
    }

private:
    std::unique_ptr<DirectoryLocks::Lock> lock_;
    fs::path path_;
    bool removed_ = false;
};

// Removes the staging directory on `queue`, to the end even when the sync was cancelled.
Task<void> removeOnQueue(std::shared_ptr<WorkQueue> queue, std::shared_ptr<StagingDirectory> staging) {
    // The lambda holds its own reference, so the StagingDirectory lives as long as the queued
    // removal does.
    auto removal = offload(*queue, [staging] { staging->remove(); });
    co_await removal;
}

void makeExecutable(const fs::path& path) {
    std::error_code ignored;
    // replace sets exactly rwxr-xr-x, whatever mode the copy had; failures are ignored.
    fs::permissions(path, fs::perms(0755), fs::perm_options::replace, ignored);
}

// Copies the payload's archive and installer into the staging directory; the failure's
// text, or absent on success.
std::optional<std::string> stagePayload(const fs::path& archive, const fs::path& script, const fs::path& staging) {
    std::error_code error;
    // Fixed names inside the staging directory, whatever the bundled archive is called;
    // installFrom relies on both.
    fs::copy_file(archive, staging / "engine-payload.tar.gz", fs::copy_options::overwrite_existing, error);
    // The installer is copied only after the archive copy succeeded, so error holds the first
    // failure.
    if (!error) fs::copy_file(script, staging / "install.sh", fs::copy_options::overwrite_existing, error);
    if (error) return error.message();
    return std::nullopt;
}

// The first entry of `extracted`, in listing order, that is a directory.
std::optional<fs::path> releaseDirectory(const fs::path& extracted) {
    std::error_code error;
    // An iteration error ends the search as absent.
    for (auto it = fs::directory_iterator(extracted, error); !error && it != fs::directory_iterator();
         it.increment(error)) {
        std::error_code ignored;
        // A link to a directory is not taken.
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) return it->path();
    }
    return std::nullopt;
}

}  // namespace

EngineSync::SyncError::SyncError(Case kind, std::string description)
    : Error("Pellora.EngineSync.SyncError", static_cast<int>(kind), std::move(description)), kind_(kind) {}

EngineSync::SyncError EngineSync::SyncError::bundledPayloadMissing(const std::string& architecture) {
    return SyncError(Case::bundledPayloadMissing, "This Pellora build is missing the " + architecture +
                                                      " files it needs. Please re-download from " +
                                                      kDownloadHost + ".");
}

EngineSync::SyncError EngineSync::SyncError::installScriptFailed(std::int32_t status, const std::string& output) {
    SyncError error(Case::installScriptFailed,
                    "The installer exited with code " + std::to_string(status) + ". " + output);
    // Only this case records a status; the others keep 0. -1 marks an installer that could not be
    // launched.
    error.status_ = status;
    return error;
}

EngineSync::SyncError EngineSync::SyncError::extractionFailed(const std::string& detail) {
    return SyncError(Case::extractionFailed, "Couldn't unpack the Pellora files: " + detail);
}

EngineSync::SyncError EngineSync::SyncError::bundledInstallerMissing() {
    return SyncError(Case::bundledInstallerMissing,
                     std::string("This Pellora build is missing its installer. Please re-download from ") +
                         kDownloadHost + ".");
}

EngineSync::EngineSync(Ports ports) : ports_(std::move(ports)) {}

fs::path EngineSync::archivePath() const {
    // E.g. payloadDirectory/engine-payload-arm64.tar.gz, because kArchitecture is a constant.
    return ports_.payloadDirectory / (std::string("engine-payload-") + kArchitecture + ".tar.gz");
}

fs::path EngineSync::scriptPath() const { return ports_.payloadDirectory / "install.sh"; }

std::optional<std::string> EngineSync::payloadVersion() const {
    // A read failure, invalid UTF-8 and a blank file all end as absent.
    auto text = readUtf8File(ports_.payloadDirectory / "engine-payload-version.txt");
    if (!text) return std::nullopt;
    auto version = trimmed(*text);
    if (version.empty()) return std::nullopt;
    return version;
}

EngineSync::Plan EngineSync::plan(const fs::path& directory) const {
    auto payload = payloadVersion();
    // Without a usable payload version nothing can be installed.
    if (!payload) return Plan::skip;
    auto installed = readUtf8File(directory / "VERSION");
    // An unreadable VERSION file, including a missing directory, counts as no installation.
    if (!installed) return Plan::firstInstall;
    // Only an older installation is upgraded. E.g. installed 1.2.0 against payload 1.3.0 gives -1
    // and upgrade; equal or newer installed versions give skip, so no downgrade happens.
    return compareVersions(trimmed(*installed), *payload) == -1 ? Plan::upgrade : Plan::skip;
}

const char* EngineSync::caseName(Plan plan) {
    switch (plan) {
    case Plan::skip: return "skip";
    case Plan::firstInstall: return "firstInstall";
    case Plan::upgrade: return "upgrade";
    }
    // Reached only for a value outside the enumerators.
    return "skip";
}

std::string EngineSync::installerSearchPath(const std::optional<std::string>& inherited) {
    return searchPathWithDirectories(inherited, {"/usr/local/bin", "/usr/bin", "/bin", "/usr/sbin", "/sbin"});
}

Environment EngineSync::installerEnvironment() const {
    Environment environment = ports_.environment();
    std::optional<std::string> inherited;
    // A missing PATH is passed on as absent, not as an empty string.
    if (auto found = environment.find("PATH"); found != environment.end()) inherited = found->second;
    environment["PATH"] = installerSearchPath(inherited);
    // Added to every installer environment, overriding any inherited value.
    environment["PELLORA_SPLASH_PROGRESS"] = "1";
    return environment;
}

std::vector<fs::path> EngineSync::sweepStaleStaging(DirectoryLocks& locks, const fs::path& temporaryDirectory) {
    std::vector<fs::path> candidates;
    std::error_code error;
    for (auto it = fs::directory_iterator(temporaryDirectory, error); !error && it != fs::directory_iterator();
         it.increment(error)) {
        // Hidden pending directories start with "." and so never match here.
        if (it->path().filename().string().starts_with(kStagingPrefix)) candidates.push_back(it->path());
    }
    std::vector<fs::path> removed;
    for (const auto& path : candidates) {
        // Another user's directory, a link, or one whose sync still runs: not ours to remove.
        if (!locks.isOwnDirectory(path)) continue;
        // The lock is held while removeTree runs and is let go when lock leaves scope at the end
        // of the iteration.
        auto lock = locks.tryLock(path);
        if (!lock) continue;
        removeTree(path);
        removed.push_back(path);
    }
    return removed;
}

Task<void> EngineSync::sync(fs::path directory, Plan plan, std::function<void(std::string)> onProgress) const {
    // skip does nothing at all: no file checks, no sweep, no staging.
    if (plan == Plan::skip) co_return;
    const fs::path archive = archivePath();
    const fs::path script = scriptPath();
    std::error_code probe;
    // The archive keeps its fixed name; the user is told about the architecture they run.
    if (!fs::is_regular_file(archive, probe)) throw SyncError::bundledPayloadMissing(machineArchitecture());
    // Both files are checked before anything is created on disk.
    if (!fs::is_regular_file(script, probe)) throw SyncError::bundledInstallerMissing();

    const auto fileQueue = ports_.fileQueue;
    const Environment environment = installerEnvironment();
    // The lambda captures copies of the locks pointer and the path, not this, so the worker
    // touches no member of this object.
    auto swept = offload(*fileQueue, [locks = ports_.locks, temporary = ports_.temporaryDirectory] {
        return sweepStaleStaging(*locks, temporary);
    });
    const auto sweptPaths = co_await swept;
    for (const auto& path : sweptPaths) logLine("[engine-sync] removed stale staging directory " + path.string());
    // A throw here leaves nothing behind, since the constructor cleans up after itself.
    auto staging = std::make_shared<StagingDirectory>(*ports_.locks, ports_.temporaryDirectory);
    std::exception_ptr failure;
    // The exception is caught rather than left to propagate, so the removal below runs after every
    // outcome, cancellation included.
    try {
        auto installing = installFrom(staging->path(), std::move(directory), plan, std::move(onProgress), environment);
        co_await std::move(installing);
    } catch (...) {
        failure = std::current_exception();
    }
    // ignoringCancellation lets the removal finish even when the sync was cancelled; staging is
    // moved in, so the queued removal holds it.
    auto removing = ignoringCancellation(removeOnQueue(fileQueue, std::move(staging)));
    co_await std::move(removing);
    // The original exception, be it SyncError, CancelledError or another, is rethrown only after
    // the removal.
    if (failure) std::rethrow_exception(failure);
}

Task<void> EngineSync::installFrom(fs::path stagingDirectory, fs::path directory, Plan plan,
                                   std::function<void(std::string)> onProgress, Environment environment) const {
    const fs::path stagingPath = stagingDirectory;
    const fs::path archive = archivePath();
    const fs::path script = scriptPath();
    const auto runner = ports_.runner;
    const auto fileQueue = ports_.fileQueue;
    // The lambdas below capture frame locals, not parameters: gcc 12 lets lambdas in
    // coroutines capture the caller's argument.
    const auto progress = std::move(onProgress);
    // Phase markers go through the same callback the runner gets for the installer's lines.
    auto report = [&progress](const char* phase) {
        if (progress) progress(std::string(kProgressPrefix) + phase);
    };
    report("preparing");

    auto staged = offload(*fileQueue, [archive, script, stagingPath] { return stagePayload(archive, script, stagingPath); });
    if (auto failure = co_await staged) {
        throw SyncError::extractionFailed("couldn't stage bundled payload: " + *failure);
    }
    // Only the staged copy is marked here; the installer actually run is the copy inside the
    // unpacked release, marked below.
    makeExecutable(stagingPath / "install.sh");
    const fs::path extracted = stagingPath / "extracted";
    fs::create_directory(extracted);
    report("unpacking");

    StartupProcess::Output untar;
    std::optional<std::string> untarLaunchFailure;
    try {
        // tar gets no progress callback.
        untar = co_await runner->run(toolpaths::kTar,
                                     {"xzf", (stagingPath / "engine-payload.tar.gz").string(), "-C", extracted.string()},
                                     environment, nullptr);
    } catch (const CancelledError&) {
        throw;
    } catch (const std::exception& error) {
        // Recorded and reported below as exit -1.
        untarLaunchFailure = describeError(error);
    }
    if (untarLaunchFailure) throw SyncError::extractionFailed("tar exit -1: spawn failed: " + *untarLaunchFailure);
    if (untar.status != 0) {
        // E.g. status 2 gives "tar exit 2: " followed by tar's diagnostics.
        throw SyncError::extractionFailed("tar exit " + std::to_string(untar.status) + ": " + untar.diagnostics);
    }

    auto release = releaseDirectory(extracted);
    if (!release) throw SyncError::extractionFailed("no release directory inside tarball");
    const fs::path installer = *release / "install.sh";
    if (std::error_code missing; !fs::exists(installer, missing)) {
        throw SyncError::extractionFailed("release dir has no install.sh");
    }
    makeExecutable(installer);

    // An upgrade gets --no-launchd --upgrade --dir <directory> --_tmp <extracted>; a first install
    // gets only --no-launchd --dir <directory>.
    std::vector<std::string> arguments{"--no-launchd"};
    if (plan == Plan::upgrade) arguments.push_back("--upgrade");
    arguments.insert(arguments.end(), {"--dir", directory.string()});
    if (plan == Plan::upgrade) arguments.insert(arguments.end(), {"--_tmp", extracted.string()});
    report("installing");

    StartupProcess::Output install;
    std::optional<std::string> installLaunchFailure;
    try {
        install = co_await runner->run(installer.string(), std::move(arguments), environment, progress);
    } catch (const CancelledError&) {
        throw;
    } catch (const std::exception& error) {
        installLaunchFailure = describeError(error);
    }
    // A launch failure uses status -1, which status() on the error then answers.
    if (installLaunchFailure) throw SyncError::installScriptFailed(-1, "spawn failed: " + *installLaunchFailure);
    if (install.status != 0) throw SyncError::installScriptFailed(install.status, install.diagnostics);
    // Logged only after a zero exit status.
    logLine(std::string("[engine-sync] install.sh (") + caseName(plan) + ") completed for " + directory.string());
}

}  // namespace pellora
