// Runs "Uninstall Pellora…" inside the application: asks, stops and removes the local
// Engine through its own tool, removes the terminal command, the old launch agents, the
// launcher entry and its icons, and hands over to the finalizer, which moves the bundle to
// the Trash once the application has quit. A step that fails tells which step it was; the
// Engine that was stopped is started again while nothing irreversible has happened yet.
//
// Main thread only. Created on first use by the shell controller, which supplies the ports
// (holding the controller weakly) and keeps it for its life.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Task.h"
#include "platform/AdministratorCommand.h"
#include "platform/Alerts.h"
#include "platform/ProcessLauncher.h"

namespace pellora {

class UninstallCoordinator final {
public:
    // What the status item shows during the flow.
    enum class StatusDisplay { starting, running, notResponding };

    struct Ports {
        Alerts* alerts = nullptr;
        std::function<void()> activateApplication;

        // The local Engine.
        std::function<std::optional<std::filesystem::path>()> installDir;
        std::function<Task<void>()> stopEngine;
        std::function<Task<bool>(double timeout)> waitUntilStopped;
        // Clears the stop request and starts the Engine; throws when the start failed.
        std::function<Task<void>()> restartEngine;
        // Runs the Engine's tool; throws for a failed run.
        std::function<Task<void>(std::vector<std::string> arguments)> runCLI;

        // The login item's strict unregistering (throws when it is still there).
        std::function<Task<void>()> unregisterLoginItem;
        std::function<void(StatusDisplay)> showStatus;
        std::function<void(std::optional<std::string>)> setTooltipOverride;
        // Success: closes every window, removes the preferences domain, removes the status
        // item and terminates without asking to confirm the quit.
        std::function<void()> finishApplication;
        // The desktop language code for the finalizer's alert.
        std::function<std::string()> desktopLanguage;

        std::shared_ptr<ProcessLauncher> launcher;
        AdministratorCommand::Ports administrator;
        std::filesystem::path bundlePath;
        std::filesystem::path home;
        std::filesystem::path temporaryDirectory;
        std::filesystem::path terminalLink = "/usr/local/bin/pellora";
        // The launcher entry and the icons installed for it.
        std::vector<std::filesystem::path> desktopFiles;
        std::int32_t processId = 0;
    };

    static constexpr double kStopTimeout = 8;
    static constexpr int kHandshakeChecks = 100;
    static constexpr auto kHandshakeInterval = std::chrono::milliseconds(50);
    static constexpr const char* kFinalizerInBundle = "Contents/Helpers/pellora-uninstall-finalizer";

    explicit UninstallCoordinator(Ports ports);

    // The menu action: starts a run unless one is in flight. True when it started one.
    bool requestUninstall();
    // The whole flow; ends with the application terminating or with inFlight cleared.
    Task<void> run();

    // The Engine tool's arguments for the checkbox's state.
    static std::vector<std::string> removalArguments(bool deleteData);
    // The old launch agents, relative to the home directory.
    static const std::vector<std::filesystem::path>& launchAgents();

    bool inFlight = false;

private:
    // A step that failed: its text entry, whether the status item shows the failure,
    // whether the step allows the Engine to be started again, and the error behind it
    // (absent when the step found a condition rather than an error).
    struct StepFailure {
        std::size_t entry;
        bool marksStatus;
        bool recovers;
        std::exception_ptr error;
    };
    // Per run: once either is set, nothing is started again.
    struct Progress {
        bool engineRemovalStarted = false;
        bool finalizerStarted = false;
    };

    Task<std::optional<bool>> confirm();  // deleteData, or absent when not confirmed
    Task<void> preflight();
    Task<void> stopEngine();
    Task<void> removeTerminalCommand(const std::filesystem::path& installDir);
    Task<void> removeEngine(bool deleteData, Progress& progress);
    void removeLaunchAgents();
    void removeDesktopFiles();
    Task<void> handOverToFinalizer(bool deleteData);
    Task<void> awaitReady(ChildProcess& finalizer, const std::filesystem::path& ready);

    // Logs, shows the failure, and starts the recovery when the run allows it.
    Task<void> fail(StepFailure failure, const Progress& progress, bool hasInstallation);
    Task<void> recover();
    std::filesystem::path finalizerInBundle() const;
    void checkFinalizer() const;

    Ports ports_;
    AdministratorCommand administrator_;
    ScopedTask running_;
    ScopedTask recovery_;
};

}  // namespace pellora
