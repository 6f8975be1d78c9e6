// The terminal command: makes the local installation's command-line tool available as
// "/usr/local/bin/pellora", a symbolic link created with an administrator's approval
// through pkexec (AdministratorCommand, which never holds up the main thread). A link that
// already points at the tool is reported as enabled without asking; anything else at that
// path (another link, a dangling one, a file) is left alone and reported as a failure.
// Dismissing that dialog is the person's cancel and shows nothing.
//
// Main thread only; owned by main() through the shell environment. One run at a time.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Task.h"
#include "platform/AdministratorCommand.h"
#include "platform/Alerts.h"
#include "platform/ProcessLauncher.h"
#include "platform/ToolPaths.h"
#include "platform/WorkQueue.h"

namespace pellora {

class TerminalCommand {
public:
    static constexpr const char* kLinkPath = "/usr/local/bin/pellora";
    // pkexec's status when the person dismissed the authentication dialog.
    static constexpr int kDismissedStatus = AdministratorCommand::kDismissedStatus;

    struct Ports {
        Alerts* alerts = nullptr;
        std::shared_ptr<ProcessLauncher> launcher;
        // Where the administrator run is waited for.
        std::shared_ptr<WorkQueue> queue;
        std::string pkexec = toolpaths::kPkexec;
        std::filesystem::path linkPath = kLinkPath;
    };

    explicit TerminalCommand(Ports ports);

    // Starts enabling the command for the installation at `installDir`, unless a run is
    // still under way.
    void enableTerminalCommand(const std::filesystem::path& installDir);
    // The whole flow, awaited: checks, confirmation, administrator run, result.
    Task<void> enable(std::filesystem::path installDir);
    // An alert with the terminal title and `message`, answered with OK.
    Task<void> showTerminalCommandResult(std::string message);

    // What pkexec runs: a shell that receives the tool and the link as arguments (never
    // spliced into its program), creates the link's folder and then the link, refusing to
    // replace anything that appeared there meanwhile.
    static std::vector<std::string> administratorArguments(const std::filesystem::path& tool,
                                                           const std::filesystem::path& link);

private:
    // The message when the flow ends before asking; absent when it may ask.
    std::optional<std::string> precheck(const std::filesystem::path& tool) const;
    Task<bool> confirm();
    // pkexec's termination status, or absent when it could not be started.
    Task<std::optional<int>> runAsAdministrator(const std::filesystem::path& tool);

    Ports ports_;
    AdministratorCommand administrator_;
    ScopedTask running_;
};

}  // namespace pellora
