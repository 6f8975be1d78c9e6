// Runs one command as the administrator through pkexec, whose authentication dialog is the
// desktop's own. The child is awaited on a worker queue, so the main thread never waits for
// the person to answer; a caller that stops waiting (its task cancelled) takes the dialog
// away. Used by the terminal command's link and its removal at uninstall. Main thread only;
// held by value by its users.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/Task.h"
#include "platform/ProcessLauncher.h"
#include "platform/ToolPaths.h"
#include "platform/WorkQueue.h"

namespace pellora {

class AdministratorCommand {
public:
    // pkexec's status when the person dismissed the authentication dialog.
    static constexpr int kDismissedStatus = 126;

    struct Ports {
        std::shared_ptr<ProcessLauncher> launcher;
        // Where the administrator run is waited for.
        std::shared_ptr<WorkQueue> queue;
        std::string pkexec = toolpaths::kPkexec;
    };

    explicit AdministratorCommand(Ports ports);

    // pkexec's termination status after running `arguments` (the program first). Throws
    // the launcher's error when pkexec cannot be started.
    Task<int> run(std::vector<std::string> arguments) const;

private:
    Ports ports_;
};

}  // namespace pellora
