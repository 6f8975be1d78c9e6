#include "engine/LegacyMigration.h"

#include <algorithm>
#include <charconv>
#include <csignal>
#include <sstream>
#include <system_error>

#include "engine/UpdateProcessTree.h"
#include "platform/ToolPaths.h"
#include "texts/LocalizedText.h"

namespace pellora {

namespace fs = std::filesystem;

namespace {

struct CommandRun {
    int status = -1;  // -1 when the command could not be launched
    std::string output;
};

// Runs a system tool to its end on the calling thread; standard output is kept only when
// asked for, standard error is discarded.
CommandRun runCommand(ProcessLauncher& launcher, const char* executable, std::vector<std::string> arguments,
                      bool keepOutput) {
    LaunchSpec spec;
    spec.executable = executable;
    spec.arguments = std::move(arguments);
    spec.standardOutput = keepOutput ? StdioTarget::pipe() : StdioTarget::nullDevice();
    spec.standardError = StdioTarget::nullDevice();
    CommandRun run;
    std::unique_ptr<ChildProcess> child;
    try {
        child = launcher.launch(spec);
    } catch (const std::exception&) {
        return run;
    }
    if (keepOutput) {
        for (std::string chunk; !(chunk = child->readAvailable(ChildProcess::Stream::standardOutput)).empty();) {
            run.output += chunk;
        }
    }
    run.status = child->waitUntilExit();
    return run;
}

std::optional<std::int32_t> parsePid(std::string_view text) {
    std::int32_t pid = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
    if (error != std::errc() || end != text.data() + text.size() || pid <= 0) return std::nullopt;
    return pid;
}

std::string trimmedLine(std::string line) {
    const char* space = " \t\r\n";
    line.erase(0, line.find_first_not_of(space));
    line.erase(line.find_last_not_of(space) + 1);
    return line;
}

// The ids listening on the old default port, as lsof lists them.
std::vector<std::int32_t> listenersOnLegacyPort(ProcessLauncher& launcher, int port) {
    auto lsof = runCommand(launcher, toolpaths::kLsof, {"-ti", ":" + std::to_string(port), "-sTCP:LISTEN"}, true);
    std::vector<std::int32_t> pids;
    std::stringstream lines(lsof.output);
    for (std::string line; std::getline(lines, line);) {
        if (auto pid = parsePid(trimmedLine(line))) pids.push_back(*pid);
    }
    return pids;
}

// Kills a listener on the old port only when it is this user's process running from the
// old installation; anything else that happens to listen there is not ours to kill.
void stopStuckListeners(const LegacyMigration::Ports& ports, const fs::path& installDir,
                        std::vector<std::string>& log) {
    const std::string port = std::to_string(ports.legacyPort);
    auto listeners = listenersOnLegacyPort(*ports.launcher, ports.legacyPort);
    if (listeners.empty()) return;
    UpdateProcessTree tree(ports.processTable);
    UpdateProcessTree::IdentitySet ours;
    try {
        ours = tree.processes(installDir, {});
    } catch (const std::exception& error) {
        log.push_back("cannot inspect processes on :" + port + ": " + describeError(error));
    }
    for (std::int32_t pid : listeners) {
        auto identity = std::find_if(ours.begin(), ours.end(), [pid](const Identity& one) { return one.pid == pid; });
        if (identity == ours.end()) {
            log.push_back("left PID " + std::to_string(pid) + " on :" + port + " alone: not running from " +
                          installDir.string());
            continue;
        }
        // Through the identity seen in the scan: a listener that exited and whose id went to
        // another process since is not hit.
        try {
            tree.signal({*identity}, SIGKILL);
            log.push_back("killed stuck PID " + std::to_string(pid) + " on :" + port);
        } catch (const std::exception& error) {
            log.push_back(describeError(error));
        }
    }
}

}  // namespace

LegacyMigration::LegacyMigration(Ports ports) : ports_(std::move(ports)) {}

std::optional<LegacyMigration::Snapshot> LegacyMigration::detect() const {
    const fs::path home = ports_.homeDirectory();
    std::error_code probe;
    if (!fs::exists(home / kServerAgent, probe)) return std::nullopt;
    Snapshot snapshot;
    snapshot.installDir = standardizedPath(home / "pellora");
    if (auto list = ports_.propertyList(home / kServerAgent)) {
        if (auto found = list->find("WorkingDirectory"); found != list->end() && !found->second.empty()) {
            // Only an absolute directory below the root can have held an installation; any
            // other value would point the migration and the Engine at the wrong place.
            const auto dir = standardizedPath(found->second);
            if (dir.is_absolute() && dir.has_relative_path()) snapshot.installDir = dir;
        }
    }
    snapshot.hasScheduler = fs::exists(home / kSchedulerAgent, probe);
    return snapshot;
}

Task<bool> LegacyMigration::confirm(fs::path installDir) const {
    std::string text = localizedText(TextTable::shell, 1);
    const std::string placeholder = "%path%";
    for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at)) {
        text.replace(at, placeholder.size(), installDir.string());
        at += installDir.string().size();
    }
    ports_.application->activate();
    // No cancel button: a dismissed prompt answers no button, so only "Continue" migrates.
    AlertSpec alert{localizedText(TextTable::shell, 0), text, {localizedText(TextTable::shell, 2)}};
    co_return co_await ask(std::move(alert)) == 0;
}

Task<void> LegacyMigration::showLeftoverNotice() const {
    // A notice changes nothing whichever way it is taken away.
    co_await ask(AlertSpec{localizedText(TextTable::shell, 3), localizedText(TextTable::shell, 4),
                           {localizedText(TextTable::shell, 5)}});
}

Task<int> LegacyMigration::ask(AlertSpec alert) const {
    struct CloseOnExit {
        std::shared_ptr<ModalAlert> shown;
        ~CloseOnExit() {
            if (shown) shown->close();
        }
    } open;
    Alerts* alerts = ports_.alerts;
    co_return co_await awaitCallback<int>([alerts, &open, alert = std::move(alert)](std::function<void(int)> resolve) {
        open.shown = alerts->beginModal(alert, std::move(resolve));
    });
}

std::string LegacyMigration::escapedPattern(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        if (std::string_view("\\.^$|?*+()[]{}").find(c) != std::string_view::npos) escaped += '\\';
        escaped += c;
    }
    return escaped;
}

Task<LegacyMigration::Result> LegacyMigration::migrate(fs::path installDir) const {
    auto queue = ports_.queue;
    // The job must not own the queue it runs on: dropping the last reference on the queue's
    // own thread would end that thread from inside itself.
    Ports jobPorts = ports_;
    jobPorts.queue.reset();
    auto work = offload(*queue, [ports = std::move(jobPorts), installDir] { return migrateBlocking(ports, installDir); });
    co_return co_await work;
}

LegacyMigration::Result LegacyMigration::migrateBlocking(const Ports& ports, const fs::path& installDir) {
    Result result;
    auto& log = result.log;
    auto& launcher = *ports.launcher;
    const fs::path home = ports.homeDirectory();
    const fs::path agents[] = {home / kServerAgent, home / kSchedulerAgent};
    std::error_code probe;

    for (const auto& agent : agents) {
        if (!fs::exists(agent, probe)) continue;
        auto unload = runCommand(launcher, toolpaths::kLaunchctl, {"unload", "-w", agent.string()}, false);
        log.push_back("launchctl unload " + agent.string() + ": exit " + std::to_string(unload.status));
    }
    for (const auto& agent : agents) {
        if (!fs::exists(agent, probe)) continue;
        std::error_code error;
        if (fs::remove(agent, error)) {
            log.push_back("removed " + agent.string());
        } else {
            log.push_back("remove " + agent.string() + " failed: " + error.message());
        }
    }

    const std::string pattern = escapedPattern(installDir.string() + "/runtime/node");
    runCommand(launcher, toolpaths::kPkill, {"-TERM", "-f", pattern}, false);
    ports.pause(std::chrono::seconds(2));
    runCommand(launcher, toolpaths::kPkill, {"-KILL", "-f", pattern}, false);

    stopStuckListeners(ports, installDir, log);

    auto list = runCommand(launcher, toolpaths::kLaunchctl, {"list"}, true);
    result.clean = list.output.find("com.pellora") == std::string::npos;
    return result;
}

}  // namespace pellora
