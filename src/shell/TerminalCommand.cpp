/*
 * Drives the terminal-command flow as one coroutine. enableTerminalCommand spawns enable into
 * running_; enable checks the tool and the link path, asks for confirmation, runs the link-making
 * shell through the administrator command, and reports the result in an alert. Both alerts turn
 * the modal callback into an awaited value with awaitCallback, and only one flow runs at a time.
 */
#include "shell/TerminalCommand.h"

#include <sys/stat.h>
#include <unistd.h>

#include "base/Log.h"
#include "texts/LocalizedText.h"

namespace pellora {

namespace {

// Positions in the terminal text table. kFailed covers every failure, including something foreign
// already sitting at the link path.
constexpr std::size_t kTitle = 0, kExplanation = 1, kEnable = 2, kCancel = 3, kFailed = 4, kEnabled = 5;

std::string terminalText(std::size_t index) { return localizedText(TextTable::terminal, index); }

// True only for an existing regular file the process may execute, so a directory or a
// non-executable file stops the flow before asking.
bool isExecutableFile(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The same file, all links resolved; false when either cannot be resolved (a dangling link).
bool resolvesTo(const std::filesystem::path& link, const std::filesystem::path& tool) {
    std::error_code error;
    const auto linked = std::filesystem::canonical(link, error);
    if (error) return false;
    const auto target = std::filesystem::canonical(tool, error);
    return !error && linked == target;
}

}  // namespace

TerminalCommand::TerminalCommand(Ports ports)
    : ports_(std::move(ports)), administrator_({ports_.launcher, ports_.queue, ports_.pkexec}) {}

void TerminalCommand::enableTerminalCommand(const std::filesystem::path& installDir) {
    // A finished task is replaced, while an unfinished one turns the call into a no-op, so two
    // flows never overlap.
    if (running_ && !running_.handle().isFinished()) return;
    running_ = spawn(enable(installDir));
}

Task<void> TerminalCommand::enable(std::filesystem::path installDir) {
    const auto tool = installDir / "bin" / "pellora";
    if (auto message = precheck(tool)) {
        co_await showTerminalCommandResult(*message);
        co_return;
    }
    if (!co_await confirm()) co_return;
    const auto status = co_await runAsAdministrator(tool);
    // A dismissed authentication dialog ends quietly. A pkexec that never started (absent status)
    // skips the log but still reaches the failure alert, as does a nonzero status.
    if (status == kDismissedStatus) co_return;
    if (status && *status != 0) logLine("[shell] Terminal command: pkexec exited with " + std::to_string(*status));
    co_await showTerminalCommandResult(terminalText(status == 0 ? kEnabled : kFailed));
}

std::optional<std::string> TerminalCommand::precheck(const std::filesystem::path& tool) const {
    if (!isExecutableFile(tool)) return terminalText(kFailed);
    struct stat info {};
    // Nothing at the link path lets the flow ask. lstat, unlike stat, sees a dangling link itself
    // rather than failing on its missing target.
    if (::lstat(ports_.linkPath.c_str(), &info) != 0) return std::nullopt;
    const bool ours = S_ISLNK(info.st_mode) && resolvesTo(ports_.linkPath, tool);
    return terminalText(ours ? kEnabled : kFailed);
}

Task<bool> TerminalCommand::confirm() {
    AlertSpec alert{terminalText(kTitle), terminalText(kExplanation), {terminalText(kEnable), terminalText(kCancel)}};
    alert.cancelButton = 1;
    Alerts& alerts = *ports_.alerts;
    const int choice = co_await awaitCallback<int>(
        [&alerts, alert](std::function<void(int)> resolve) { alerts.beginModal(alert, resolve); });
    co_return choice == 0;
}

Task<void> TerminalCommand::showTerminalCommandResult(std::string message) {
    Alerts& alerts = *ports_.alerts;
    AlertSpec alert{terminalText(kTitle), std::move(message), {localizedText(TextTable::shell, 5)}};
    co_await awaitCallback<int>([&alerts, alert](std::function<void(int)> resolve) { alerts.beginModal(alert, resolve); });
}

std::vector<std::string> TerminalCommand::administratorArguments(const std::filesystem::path& tool,
                                                                 const std::filesystem::path& link) {
    // "sh" fills $0, so $1 is the tool and $2 the link. ln -sT treats the link as a file name and,
    // without -f, fails rather than replace or nest inside anything already there.
    return {"/bin/sh", "-c", "mkdir -p -- \"$(dirname -- \"$2\")\" && ln -sT -- \"$1\" \"$2\"", "sh",
            tool.string(), link.string()};
}

Task<std::optional<int>> TerminalCommand::runAsAdministrator(const std::filesystem::path& tool) {
    try {
        co_return co_await administrator_.run(administratorArguments(tool, ports_.linkPath));
    } catch (const CancelledError&) {
        throw;
    } catch (const std::exception& error) {
        logLine("[shell] Terminal command: pkexec could not start: " + describeError(error));
        co_return std::nullopt;
    }
}

}  // namespace pellora
