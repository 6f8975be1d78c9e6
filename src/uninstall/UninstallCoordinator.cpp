/*
 * Drives the in-app uninstall as one coroutine started by requestUninstall. It opens with a
 * confirmation alert that has a delete-data checkbox. It then runs preflight, stops the engine,
 * removes the terminal link through an administrator command, runs the engine tool's removal,
 * deletes old launch agent and desktop files, and starts a copied finalizer with a JSON request.
 * Each step turns its errors into a StepFailure holding a text entry and two flags, while
 * CancelledError passes through unchanged. run catches the first failure and hands it to fail,
 * which shows an alert and may restart the engine. Progress records when irreversible work began,
 * so a restart is offered only before that point.
 */
#include "uninstall/UninstallCoordinator.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "base/Error.h"
#include "base/Files.h"
#include "base/Log.h"
#include "base/Uuid.h"
#include "engine/LegacyMigration.h"
#include "engine/LifecycleFailure.h"
#include "platform/ToolPaths.h"
#include "texts/LocalizedText.h"
#include "uninstall/request/UninstallRequest.h"

namespace pellora {

namespace {

// Entry indices into the shell text table, read through shellText; the failure ones travel in
// StepFailure::entry and become the first line of the failure alert.
constexpr std::size_t kOK = 5, kTooltip = 6, kFailedTitle = 7, kConfirmTitle = 8, kConfirmText = 9,
                      kUninstall = 10, kCancel = 11, kDeleteData = 12, kPreflightFailed = 13,
                      kStillRunning = 14, kAdministratorFailed = 15, kRemovalFailed = 16,
                      kAgentFailed = 17, kFinalizerFailed = 18;

std::string shellText(std::size_t entry) { return localizedText(TextTable::shell, entry); }

// A file operation's failure, told as it is (the uninstall domain's errors are shown with
// a generic text instead).
Error systemError(const std::string& what) {
    return Error("Pellora.UninstallFiles", errno, what + ": " + std::strerror(errno));
}

// True only for a regular file this process may execute; a missing path, a directory or a file
// without execute permission all give false, which checkFinalizer reports as a missing finalizer.
bool isExecutableFile(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// lstat does not follow links, so a symbolic link counts as present even when its target is gone.
bool isPresent(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace

// ports_ is declared before administrator_, so it is already initialized when administrator_ is
// built from its administrator ports.
UninstallCoordinator::UninstallCoordinator(Ports ports)
    : ports_(std::move(ports)), administrator_(ports_.administrator) {}

// The flag is set before the task is spawned, so a second menu action while the confirmation is
// still open returns false; run clears it on every path except success.
bool UninstallCoordinator::requestUninstall() {
    if (inFlight) return false;
    inFlight = true;
    running_ = spawn(run());
    return true;
}

std::vector<std::string> UninstallCoordinator::removalArguments(bool deleteData) {
    if (deleteData) return {"uninstall", "--purge", "--confirm-data-loss", "--force"};
    return {"uninstall", "--yes", "--force"};
}

const std::vector<std::filesystem::path>& UninstallCoordinator::launchAgents() {
    // The first two are the ones the legacy migration knows; the backup agent only ever
    // needs removing.
    static const std::vector<std::filesystem::path> agents{LegacyMigration::kServerAgent,
                                                           LegacyMigration::kSchedulerAgent,
                                                           "Library/LaunchAgents/com.pellora.backup.plist"};
    return agents;
}

Task<void> UninstallCoordinator::run() {
    // Empty when not confirmed; otherwise the checkbox state, so *deleteData below is the
    // delete-data choice.
    const auto deleteData = co_await confirm();
    if (!deleteData) {
        inFlight = false;
        co_return;
    }
    // Read once: without an installation the engine steps are skipped, the file removals and the
    // handover still run, and fail never restarts an engine.
    const auto installDir = ports_.installDir();
    Progress progress;
    std::optional<StepFailure> failure;
    try {
        co_await preflight();
        ports_.showStatus(StatusDisplay::starting);
        ports_.setTooltipOverride(shellText(kTooltip));
        if (installDir) {
            // These run only with an installation and in this order; removeEngine is the first
            // irreversible step, so a failure before it still allows recovery.
            co_await stopEngine();
            co_await removeTerminalCommand(*installDir);
            co_await removeEngine(*deleteData, progress);
        }
        removeLaunchAgents();
        removeDesktopFiles();
        co_await handOverToFinalizer(*deleteData);
    } catch (const StepFailure& caught) {
        failure = caught;
    }
    // co_await may not appear inside a catch handler, so the failure is copied out and awaited
    // here; inFlight is cleared only after its alert was dismissed.
    if (failure) {
        co_await fail(*failure, progress, installDir.has_value());
        inFlight = false;
        co_return;
    }
    progress.finalizerStarted = true;
    // Terminates the application, which is why inFlight is not cleared on this path.
    ports_.finishApplication();
}

Task<std::optional<bool>> UninstallCoordinator::confirm() {
    AlertSpec alert{shellText(kConfirmTitle), shellText(kConfirmText), {shellText(kUninstall), shellText(kCancel)}};
    alert.cancelButton = 1;
    alert.buttonAccessibilityIds = {"uninstall-confirm", "uninstall-cancel"};
    alert.checkbox = AlertCheckbox{shellText(kDeleteData), "uninstall-delete-data", false};
    ports_.activateApplication();
    Alerts& alerts = *ports_.alerts;
    const auto answer = co_await awaitCallback<AlertAnswer>(
        [&alerts, alert](std::function<void(AlertAnswer)> resolve) { alerts.beginModalWithAnswer(alert, resolve); });
    // Any answer other than button 0 (Uninstall) means not confirmed, whatever the checkbox says.
    if (answer.button != 0) co_return std::nullopt;
    co_return answer.checked;
}

std::filesystem::path UninstallCoordinator::finalizerInBundle() const { return ports_.bundlePath / kFinalizerInBundle; }

void UninstallCoordinator::checkFinalizer() const {
    // Called in preflight and again just before the handover, so a finalizer that is gone by then
    // stops the run before it is copied.
    if (!isExecutableFile(finalizerInBundle())) throw LifecycleFailure(LifecycleFailureCase::uninstallerMissing);
}

Task<void> UninstallCoordinator::preflight() {
    try {
        // Checked before the login item is unregistered; failures here neither mark the status nor
        // allow recovery, since the engine is untouched.
        checkFinalizer();
        co_await ports_.unregisterLoginItem();
    } catch (const CancelledError&) {
        throw;
    } catch (const std::exception& error) {
        logLine("[shell] Uninstall preflight error: " + describeError(error));
        throw StepFailure{kPreflightFailed, false, false, std::current_exception()};
    }
}

Task<void> UninstallCoordinator::stopEngine() {
    bool stopped = false;
    try {
        co_await ports_.stopEngine();
        stopped = co_await ports_.waitUntilStopped(kStopTimeout);
    } catch (const CancelledError&) {
        throw;
    } catch (const std::exception&) {
        throw StepFailure{kStillRunning, true, true, std::current_exception()};
    }
    // An error and a wait that ends with the engine still running both give kStillRunning; in the
    // timeout case the error is null, so the alert shows only the entry text.
    if (!stopped) throw StepFailure{kStillRunning, true, true, nullptr};
}

Task<void> UninstallCoordinator::removeTerminalCommand(const std::filesystem::path& installDir) {
    std::error_code error;
    const auto destination = std::filesystem::read_symlink(ports_.terminalLink, error);
    // No link, or not a link: nothing of ours to remove.
    if (error) co_return;
    // A relative target is taken from the link's own directory: with the default link,
    // ../../opt/x/bin/tool becomes /usr/local/bin/../../opt/x/bin/tool, which standardizes to
    // /usr/opt/x/bin/tool.
    const auto resolved = destination.is_relative() ? ports_.terminalLink.parent_path() / destination : destination;
    const auto tool = installDir / "bin" / "pellora";
    // A link into another installation belongs to that installation.
    if (UninstallRequest::standardizedPath(resolved.string()) != UninstallRequest::standardizedPath(tool.string())) {
        co_return;
    }
    int status = 0;
    try {
        // -f keeps an already-vanished link from failing the command, and -- keeps a link path
        // starting with a dash from being read as an option.
        status = co_await administrator_.run({"/bin/rm", "-f", "--", ports_.terminalLink.string()});
    } catch (const CancelledError&) {
        throw;
    } catch (const std::exception& launchError) {
        logLine("[shell] Uninstall: pkexec could not start: " + describeError(launchError));
        throw StepFailure{kAdministratorFailed, true, true, std::current_exception()};
    }
    // A launch error and a nonzero exit both give kAdministratorFailed; only the log line tells
    // them apart.
    if (status != 0) {
        logLine("[shell] Uninstall: pkexec exited with " + std::to_string(status));
        throw StepFailure{kAdministratorFailed, true, true, nullptr};
    }
}

Task<void> UninstallCoordinator::removeEngine(bool deleteData, Progress& progress) {
    // Set before the tool runs, so even a removal that fails at once counts as started and rules
    // out recovery.
    progress.engineRemovalStarted = true;
    try {
        co_await ports_.runCLI(removalArguments(deleteData));
    } catch (const CancelledError&) {
        throw;
    } catch (const std::exception& error) {
        logLine("[shell] Engine removal error: " + describeError(error));
        throw StepFailure{kRemovalFailed, true, false, std::current_exception()};
    }
}

void UninstallCoordinator::removeLaunchAgents() {
    for (const auto& relative : launchAgents()) {
        const auto agent = ports_.home / relative;
        if (!isPresent(agent)) continue;
        // This desktop has no launchctl: the launch fails and, as for any unload, is not
        // waited for and its errors are ignored; the file still goes.
        try {
            ports_.launcher->launch(LaunchSpec{toolpaths::kLaunchctl, {"unload", "-w", agent.string()}});
        } catch (const std::exception&) {
        }
        // The first agent that cannot be deleted stops the loop, so later agents stay in place.
        if (::unlink(agent.c_str()) != 0) {
            const Error error = systemError("Could not delete " + agent.string());
            logLine("[shell] Login item removal error: " + describeError(error));
            throw StepFailure{kAgentFailed, true, true, std::make_exception_ptr(error)};
        }
    }
}

void UninstallCoordinator::removeDesktopFiles() {
    for (const auto& file : ports_.desktopFiles) {
        // A file already gone (ENOENT) counts as removed; any other error stops at that file and
        // leaves the rest.
        if (::unlink(file.c_str()) == 0 || errno == ENOENT) continue;
        const Error error = systemError("Could not delete " + file.string());
        logLine("[shell] Launcher entry removal error: " + describeError(error));
        throw StepFailure{kFinalizerFailed, true, true, std::make_exception_ptr(error)};
    }
}

Task<void> UninstallCoordinator::handOverToFinalizer(bool deleteData) {
    try {
        checkFinalizer();
        // A fresh UUID gives each run its own name; mkdir with 0700 fails rather than reuse an
        // existing directory.
        const auto workDir = ports_.temporaryDirectory / ("pellora-uninstall-" + makeUuidString());
        if (::mkdir(workDir.c_str(), 0700) != 0) throw systemError("Could not create " + workDir.string());

        UninstallRequest request;
        // validate compares the identity taken here with a fresh lstat of the same standardized
        // path, and also applies the structural checks.
        request.appPath = UninstallRequest::standardizedPath(ports_.bundlePath.string());
        const auto identity = UninstallRequest::identity(request.appPath);
        request.parentPID = ports_.processId;
        request.device = identity.device;
        request.inode = identity.inode;
        request.deleteData = deleteData;
        request.locale = ports_.desktopLanguage();
        request.validate();

        const auto finalizer = workDir / "finalizer";
        // The finalizer runs from this copy in the work directory, not from inside the bundle; a
        // failed copy throws and becomes kFinalizerFailed below.
        std::filesystem::copy_file(finalizerInBundle(), finalizer);
        if (!writeFileAtomically(workDir / "request.json", request.encoded(), 0600)) {
            throw systemError("Could not write the uninstall request");
        }
        const auto child = ports_.launcher->launch(LaunchSpec{finalizer.string(), {}});
        co_await awaitReady(*child, workDir / "ready");
    } catch (const CancelledError&) {
        throw;
    } catch (const std::exception& error) {
        logLine("[shell] Uninstall finalizer error: " + describeError(error));
        throw StepFailure{kFinalizerFailed, true, true, std::current_exception()};
    }
}

Task<void> UninstallCoordinator::awaitReady(ChildProcess& finalizer, const std::filesystem::path& ready) {
    // Up to 100 checks 50 ms apart with no sleep after the last, about 99 × 50 ms = 4.95 s; the
    // ready file ends the wait at once, and a finalizer that exited ends it early.
    for (int check = 1; check <= kHandshakeChecks; ++check) {
        if (isPresent(ready)) co_return;
        if (finalizer.terminationStatus()) break;
        if (check < kHandshakeChecks) co_await sleepFor(kHandshakeInterval);
    }
    // A finalizer still running after the wait gets SIGTERM; either way the handover fails with
    // uninstallerStart.
    if (!finalizer.terminationStatus()) finalizer.sendSignal(SIGTERM);
    throw LifecycleFailure(LifecycleFailureCase::uninstallerStart);
}

Task<void> UninstallCoordinator::fail(StepFailure failure, const Progress& progress, bool hasInstallation) {
    std::string text = shellText(failure.entry);
    // The step's error is rethrown only to read its text, which is added below the entry text.
    if (failure.error) {
        try {
            std::rethrow_exception(failure.error);
        } catch (const std::exception& error) {
            text += "\n" + lifecycleErrorText(error);
        }
    }
    logLine("[shell] Uninstall failed: " + text);
    ports_.setTooltipOverride(std::nullopt);
    if (failure.marksStatus) ports_.showStatus(StatusDisplay::notResponding);
    // Since removeEngine runs before every later step whenever an installation exists, failures
    // from the engine removal onward never restart the engine.
    const bool recoverable = !progress.engineRemovalStarted && !progress.finalizerStarted && hasInstallation;
    // Spawned before the alert, so the engine restarts while the alert is still showing.
    if (failure.recovers && recoverable) recovery_ = spawn(recover());

    AlertSpec alert{shellText(kFailedTitle), text, {shellText(kOK)}};
    alert.style = AlertStyle::critical;
    ports_.activateApplication();
    Alerts& alerts = *ports_.alerts;
    co_await awaitCallback<int>([&alerts, alert](std::function<void(int)> resolve) { alerts.beginModal(alert, resolve); });
}

// Success puts the status back to running; a failed restart is logged and shown as not responding,
// not rethrown.
Task<void> UninstallCoordinator::recover() {
    try {
        co_await ports_.restartEngine();
        ports_.showStatus(StatusDisplay::running);
    } catch (const CancelledError&) {
        throw;
    } catch (const std::exception& error) {
        logLine("[shell] Uninstall recovery failed: " + describeError(error));
        ports_.showStatus(StatusDisplay::notResponding);
    }
}

}  // namespace pellora
