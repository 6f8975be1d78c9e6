// Moves a user off the old background-service installation: detects the old per-user
// launch agent, asks once, removes the agents, stops what the old service left running and
// names the old installation directory so the Engine keeps its data. Main thread; the
// migration's commands run on a work queue and its alerts are awaited, never run in a
// nested loop. Created by main() and shared with the shell
// controller, which runs it at launch before the Engine is prepared.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Task.h"
#include "engine/InstallLocator.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/ProcessLauncher.h"
#include "platform/ProcessTable.h"
#include "platform/WorkQueue.h"

namespace pellora {

class LegacyMigration {
public:
    struct Snapshot {
        std::filesystem::path installDir;  // standardized
        bool hasScheduler = false;
        bool operator==(const Snapshot&) const = default;
    };
    struct Result {
        bool clean = false;  // no old registration is left
        std::vector<std::string> log;
    };

    static constexpr const char* kServerAgent = "Library/LaunchAgents/com.pellora.plist";
    static constexpr const char* kSchedulerAgent = "Library/LaunchAgents/com.pellora-scheduler.plist";
    static constexpr int kLegacyPort = 9700;

    struct Ports {
        std::function<std::filesystem::path()> homeDirectory;
        // A property list as a string-keyed dictionary; absent when unreadable.
        std::function<std::optional<InstallLocator::Dictionary>(const std::filesystem::path&)> propertyList;
        std::shared_ptr<ProcessLauncher> launcher;
        std::shared_ptr<ProcessTable> processTable;
        // Where the migration's commands block.
        std::shared_ptr<WorkQueue> queue;
        // The pause between asking the old Engine to stop and killing it (on the queue).
        std::function<void(std::chrono::milliseconds)> pause;
        Application* application = nullptr;
        Alerts* alerts = nullptr;
        // The port the old service listened on (tests move it off a port in use).
        int legacyPort = kLegacyPort;
    };

    explicit LegacyMigration(Ports ports);

    std::optional<Snapshot> detect() const;
    // The welcome prompt, awaited while the main loop runs on; true when the user chose to
    // continue (dismissing it is not continuing).
    Task<bool> confirm(std::filesystem::path installDir) const;
    // Never fails: every problem becomes a log line.
    Task<Result> migrate(std::filesystem::path installDir) const;
    // The "mostly complete" notice; ends when the user has taken it away.
    Task<void> showLeftoverNotice() const;

    // `text` with every extended-regular-expression character escaped, for pkill -f.
    static std::string escapedPattern(const std::string& text);

private:
    // Shows `alert` application-modal and answers the button chosen; a cancelled await
    // takes the alert away.
    Task<int> ask(AlertSpec alert) const;
    static Result migrateBlocking(const Ports& ports, const std::filesystem::path& installDir);
    Ports ports_;
};

}  // namespace pellora
