// Which processes still run from inside the application bundle. The bundle must not move
// while any does. A live process whose executable cannot be determined counts as possibly
// ours (the answer is then an error, never "none"), except one whose executable the kernel
// hides: such a process is placed by its arguments, short name and parents, and skipped
// when none of them ties it to the bundle. Finalizer thread; stateless.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/ProcessTable.h"

namespace pellora {

class UninstallProcessSnapshot {
public:
    static constexpr const char* kCountFailed = "Could not inspect running processes.";
    static constexpr const char* kListFailed = "Process list is unavailable or changed too quickly.";

    // The ids, in listing order, of the current user's processes that run from inside
    // `appPath` (the finalizer itself excluded). A hidden process whose parents lead to
    // `applicationPid` counts as well. Throws the inspection errors.
    static std::vector<pid_t> appProcesses(const std::string& appPath, pid_t applicationPid,
                                           ProcessTable& table);

    // "Could not inspect process <pid>. App retained for safety."
    static std::string uninspectableMessage(pid_t pid);
};

}  // namespace pellora
