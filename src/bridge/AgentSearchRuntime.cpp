/*
 * Finds the search tool inside a known Engine installation. It accepts the tool only when the Node
 * runtime is an executable regular file and the script exists, and it builds the tool's piped
 * launch from the application's environment.
 */
#include "bridge/AgentSearchRuntime.h"

#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace pellora {

namespace {

bool isExecutableFile(const std::filesystem::path& path) {
    // stat follows symlinks, so a link to an executable file passes; access then checks execute
    // permission for this process.
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<AgentSearchRuntime> AgentSearchRuntime::locate(
    const std::optional<std::filesystem::path>& localEngineDirectory) {
    if (!localEngineDirectory) return std::nullopt;
    AgentSearchRuntime runtime{*localEngineDirectory, *localEngineDirectory / "runtime" / "node",
                               *localEngineDirectory / "bin" / "desktop-search-cli.js"};
    std::error_code error;
    // The error_code overload of exists reports an error as absent instead of throwing.
    if (!isExecutableFile(runtime.executable) || !std::filesystem::exists(runtime.script, error)) return std::nullopt;
    return runtime;
}

LaunchSpec AgentSearchRuntime::launchSpec(Environment environment, const std::filesystem::path& profileDirectory) const {
    // Erased from the copy passed by value; the caller's environment is unchanged.
    environment.erase("DATA_ROOT");
    environment["PELLORA_DIR"] = directory.string();
    environment["PELLORA_DESKTOP_SEARCH_PROFILE_ROOT"] = profileDirectory.string();
    LaunchSpec spec;
    spec.executable = executable.string();
    spec.arguments = {script.string()};
    spec.environment = std::move(environment);
    spec.standardInput = StdioTarget::pipe();
    spec.standardOutput = StdioTarget::pipe();
    spec.standardError = StdioTarget::nullDevice();
    spec.workingDirectory = directory.string();
    return spec;
}

}  // namespace pellora
