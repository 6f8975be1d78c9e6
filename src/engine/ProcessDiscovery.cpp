/*
 * Launches pgrep and lsof with their output piped, reads each to its end, parses one id per line
 * and turns every id still in the process table into an identity with its start time. Starting and
 * collecting are separate steps so that serverPIDs can run both tools at once. A launch or read
 * failure gives an empty result and is logged once per tool, and signalPIDs signals by identity.
 */
#include "engine/ProcessDiscovery.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "base/Strings.h"
#include "base/Error.h"
#include "base/Log.h"
#include "engine/Utf8Lossy.h"
#include "platform/ToolPaths.h"

namespace pellora {

namespace {

// Each of these characters gets a backslash in front, so "/a.b" becomes "\/a\.b" and the path is
// matched literally.
constexpr std::string_view kMetacharacters = "[]\\.*^$+?(){}|/";

}  // namespace

ProcessDiscovery::ProcessDiscovery(std::shared_ptr<ProcessLauncher> launcher,
                                   std::shared_ptr<ProcessTable> table)
    : launcher_(std::move(launcher)), table_(std::move(table)) {}

std::string ProcessDiscovery::escapePattern(const std::string& path) {
    std::string escaped;
    escaped.reserve(path.size() * 2);
    for (char c : path) {
        if (kMetacharacters.find(c) != std::string_view::npos) escaped.push_back('\\');
        escaped.push_back(c);
    }
    return escaped;
}

std::vector<std::int32_t> ProcessDiscovery::parsePIDs(const std::string& output, std::int32_t ownPid) {
    std::vector<std::int32_t> ids;
    std::string_view rest(output);
    while (!rest.empty()) {
        auto end = rest.find('\n');
        std::string_view line = trimmedWhitespace(rest.substr(0, end));
        // The last line needs no newline: without one, the rest is consumed whole.
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        // std::from_chars takes no plus sign, so "+42" is accepted by dropping the sign first.
        if (!line.empty() && line.front() == '+') line.remove_prefix(1);
        std::int32_t pid = 0;
        auto [stop, ec] = std::from_chars(line.data(), line.data() + line.size(), pid);
        // Only whole numbers count: "12abc" stops early and an out-of-range value sets an error,
        // so both lines are skipped.
        if (line.empty() || ec != std::errc() || stop != line.data() + line.size()) continue;
        if (pid < 1 || pid == ownPid) continue;
        // Repeats are dropped by a linear search, which keeps the first occurrence of each id in
        // its place.
        if (std::find(ids.begin(), ids.end(), pid) == ids.end()) ids.push_back(pid);
    }
    return ids;
}

std::string ProcessDiscovery::formatPIDs(const PIDs& ids) {
    std::string text = "[";
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i > 0) text += ", ";
        text += std::to_string(ids[i].pid);
    }
    return text + "]";
}

std::unique_ptr<ChildProcess> ProcessDiscovery::startDiscovery(const std::string& executable,
                                                              const std::vector<std::string>& arguments) const {
    LaunchSpec spec;
    spec.executable = executable;
    spec.arguments = arguments;
    spec.standardOutput = StdioTarget::pipe();
    spec.standardError = StdioTarget::nullDevice();  // read only to be discarded
    try {
        // A launch that throws yields no child, and collectDiscovery then returns nothing for it.
        return launcher_->launch(spec);
    } catch (const std::exception& error) {
        reportFailure(executable, error);
        return nullptr;
    }
}

void ProcessDiscovery::reportFailure(const std::string& executable, const std::exception& error) const {
    {
        std::lock_guard lock(reportedMutex_);
        // insert fails for a tool that was already reported; the lock ends before the log line is
        // written.
        if (!reported_.insert(executable).second) return;
    }
    logLine("[shell] ProcessDiscovery: failed to run " + executable + ": " + describeError(error));
}

ProcessDiscovery::PIDs ProcessDiscovery::collectDiscovery(std::unique_ptr<ChildProcess> child,
                                                          const std::string& executable) const {
    if (!child) return {};
    std::string output;
    try {
        // An empty chunk ends the read and is taken as the end of the stream.
        for (std::string chunk; !(chunk = child->readAvailable(ChildProcess::Stream::standardOutput)).empty();) {
            output += chunk;
        }
        child->waitUntilExit();  // pgrep exits 1 when nothing matches: the status is not looked at
    } catch (const std::exception& error) {
        reportFailure(executable, error);
        return {};
    }
    PIDs found;
    // This process's own id is excluded, and an id no longer in the table is dropped; each
    // remaining id is stored with the identity read at this moment.
    for (std::int32_t pid : parsePIDs(decodeUtf8Lossy(output), table_->currentProcessId())) {
        if (auto info = table_->info(pid)) found.push_back(info->identity());
    }
    return found;
}

std::unique_ptr<ChildProcess> ProcessDiscovery::startPgrep(const std::filesystem::path& installDir,
                                                           const std::string& script) const {
    // For installDir "/opt/p" and "server\.js", the -f pattern is "\/opt\/p/runtime/node
    // .*server\.js", matched against whole command lines.
    return startDiscovery(toolpaths::kPgrep, {"-f", escapePattern(installDir.string()) + "/runtime/node .*" + script});
}

ProcessDiscovery::PIDs ProcessDiscovery::serverPIDs(const std::filesystem::path& installDir, int port) const {
    // Both commands run at once: each takes a while to look through every process.
    auto byCommandLine = startPgrep(installDir, "server\\.js");
    // With -t, lsof prints only the ids of processes listening on TCP `port`; -nP skips host and
    // port name lookups.
    auto byPort = startDiscovery(toolpaths::kLsof, {"-nP", "-iTCP:" + std::to_string(port), "-sTCP:LISTEN", "-t"});
    PIDs ids = collectDiscovery(std::move(byCommandLine), toolpaths::kPgrep);
    // pgrep's ids come first; lsof adds only identities that are not already in the list.
    for (const auto& process : collectDiscovery(std::move(byPort), toolpaths::kLsof)) {
        if (std::find(ids.begin(), ids.end(), process) == ids.end()) ids.push_back(process);
    }
    return ids;
}

ProcessDiscovery::PIDs ProcessDiscovery::schedulerPIDs(const std::filesystem::path& installDir) const {
    return collectDiscovery(startPgrep(installDir, "scheduler\\.js"), toolpaths::kPgrep);
}

void ProcessDiscovery::signalPIDs(const PIDs& ids, int signal, const std::string& name) const {
    for (const auto& process : ids) {
        // A success is logged, a process already gone (ESRCH) is passed over in silence, and any
        // other error is logged; nothing is thrown.
        int error = table_->sendSignal(process, signal);
        const std::string subject = "[shell] " + name + " \u2192 PID " + std::to_string(process.pid);
        if (error == 0) {
            logLine(subject);
        } else if (error != ESRCH) {
            logLine(subject + " failed: " + std::strerror(error));
        }
    }
}

}  // namespace pellora
