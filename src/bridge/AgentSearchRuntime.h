// The agent search tool that ships with the local Engine: the Engine's own Node.js runtime
// ("runtime/node") running "bin/desktop-search-cli.js", both inside the installation.
// Present only when the installation is known, the runtime is an executable file and the
// script exists. Value type; any thread (locating it looks at two files).
#pragma once

#include <filesystem>
#include <optional>

#include "platform/ProcessLauncher.h"

namespace pellora {

struct AgentSearchRuntime {
    std::filesystem::path directory;   // the local Engine's installation
    std::filesystem::path executable;  // directory/runtime/node
    std::filesystem::path script;      // directory/bin/desktop-search-cli.js

    static std::optional<AgentSearchRuntime> locate(const std::optional<std::filesystem::path>& localEngineDirectory);

    // The tool's launch in the installation: input and output piped, errors discarded, the
    // application's `environment` without DATA_ROOT (the tool must not take the Engine's
    // data for its own) and with the installation and the search's profile directory.
    LaunchSpec launchSpec(Environment environment, const std::filesystem::path& profileDirectory) const;
};

}  // namespace pellora
