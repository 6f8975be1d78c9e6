// Finds the local Engine's server and scheduler processes by their command lines (pgrep)
// and by the port they listen on (lsof), and signals them with a log line each.
// Synchronous and blocking (the caller runs it on a utility queue); any thread. Owned by
// the Engine manager.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/ProcessLauncher.h"
#include "platform/ProcessTable.h"

namespace pellora {

class ProcessDiscovery {
public:
    // The processes found, each with its start time taken as it was found, so that a
    // signal sent later never reaches a process that took over the id meanwhile.
    using PIDs = std::vector<ProcessIdentity>;

    ProcessDiscovery(std::shared_ptr<ProcessLauncher> launcher, std::shared_ptr<ProcessTable> table);

    PIDs serverPIDs(const std::filesystem::path& installDir, int port) const;
    PIDs schedulerPIDs(const std::filesystem::path& installDir) const;
    void signalPIDs(const PIDs& ids, int signal, const std::string& name) const;

    // The installation path with every regular-expression metacharacter escaped.
    static std::string escapePattern(const std::string& path);
    // Ids from command output: one per line, positive, not `ownPid`, in order, no repeats.
    static std::vector<std::int32_t> parsePIDs(const std::string& output, std::int32_t ownPid);
    // "[1, 2]" / "[]".
    static std::string formatPIDs(const PIDs& ids);

private:
    // A discovery command started (absent when it could not be, which is logged); its ids are
    // collected afterwards, so that two commands can run at the same time.
    std::unique_ptr<ChildProcess> startDiscovery(const std::string& executable,
                                                 const std::vector<std::string>& arguments) const;
    PIDs collectDiscovery(std::unique_ptr<ChildProcess> child, const std::string& executable) const;
    std::unique_ptr<ChildProcess> startPgrep(const std::filesystem::path& installDir, const std::string& script) const;
    // Logs that `executable` could not be run, once per executable: the supervisor asks
    // every few seconds, and a tool that is not installed stays missing.
    void reportFailure(const std::string& executable, const std::exception& error) const;

    std::shared_ptr<ProcessLauncher> launcher_;
    std::shared_ptr<ProcessTable> table_;
    mutable std::mutex reportedMutex_;
    mutable std::set<std::string> reported_;
};

}  // namespace pellora
