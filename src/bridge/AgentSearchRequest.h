// A page's browser.agentSearch as the search tool receives it: the query, how many results,
// the engine it prefers, and the profile scope (after the bridge's rewriting) whose own
// directory keeps the tool's data. Value type; any thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "base/Json.h"

namespace pellora {

struct AgentSearchRequest {
    static constexpr std::size_t kMaxQueryLength = 1000;
    static constexpr std::size_t kMaxProfileScopeLength = 512;
    static constexpr int kMinResults = 1;
    static constexpr int kMaxResults = 20;

    std::string query;
    int maxResults = 0;
    std::string profileScope;
    std::optional<std::string> preferredEngine;

    // Absent unless `args` holds a query that is not blank and has at most 1000
    // characters, an integer maxResults from 1 to 20, a profile scope of 1 to 512
    // characters and, when given, a preferred engine the tool knows.
    static std::optional<AgentSearchRequest> accept(const Json& args);

    // The tool's standard input: one compact JSON object.
    std::string toolInput() const;
    // `profilesRoot`/AgentSearch/<SHA-256 of the scope in lower-case hexadecimal>.
    std::filesystem::path profileDirectory(const std::filesystem::path& profilesRoot) const;
};

}  // namespace pellora
