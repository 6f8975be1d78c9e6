/*
 * Checks a page's agentSearch arguments one field at a time and refuses the whole request at the
 * first bad field. It then writes the fields the tool reads as compact JSON and names a profile
 * directory from a hash of the scope.
 */
#include "bridge/AgentSearchRequest.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "base/Sha256.h"
#include "base/Strings.h"

namespace pellora {

namespace {

// The only preferredEngine values accepted; any other string refuses the request.
constexpr std::array<std::string_view, 4> kEngines{"duckduckgo", "bing", "google", "google_news"};

// Null both for a missing key and for a value that is not a string, so callers treat the two
// alike.
const std::string* textAt(const Json& args, const char* key) {
    const auto it = args.find(key);
    return it != args.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

// An integral number (a page's 5 may arrive as 5.0) from 1 to 20.
std::optional<int> resultCountOf(const Json& args) {
    const auto it = args.find("maxResults");
    if (it == args.end() || !it->is_number()) return std::nullopt;
    const double value = it->get<double>();
    // trunc refuses fractions: 5.0 passes as 5, while 5.5, 0 and 21 fail; the range check comes
    // before the int cast.
    if (std::trunc(value) != value || value < AgentSearchRequest::kMinResults ||
        value > AgentSearchRequest::kMaxResults) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

bool isKnownEngine(const std::string& engine) {
    return std::find(kEngines.begin(), kEngines.end(), engine) != kEngines.end();
}

}  // namespace

std::optional<AgentSearchRequest> AgentSearchRequest::accept(const Json& args) {
    if (!args.is_object()) return std::nullopt;
    const std::string* query = textAt(args, "query");
    // Length is counted in UTF-16 code units; a query of only whitespace is refused.
    if (!query || trimmedWhitespace(*query).empty() || utf16Length(*query) > kMaxQueryLength) return std::nullopt;
    const auto count = resultCountOf(args);
    if (!count) return std::nullopt;
    const std::string* scope = textAt(args, "profileScope");
    if (!scope || scope->empty() || utf16Length(*scope) > kMaxProfileScopeLength) return std::nullopt;
    AgentSearchRequest request{*query, *count, *scope, std::nullopt};
    // A preferredEngine that is present but not a string, or not known, refuses the request
    // instead of being ignored.
    if (args.contains("preferredEngine")) {
        const std::string* engine = textAt(args, "preferredEngine");
        if (!engine || !isKnownEngine(*engine)) return std::nullopt;
        request.preferredEngine = *engine;
    }
    return request;
}

std::string AgentSearchRequest::toolInput() const {
    Json input{{"query", query}, {"maxResults", maxResults}};
    if (preferredEngine) input["preferredEngine"] = *preferredEngine;
    return input.dump();
}

std::filesystem::path AgentSearchRequest::profileDirectory(const std::filesystem::path& profilesRoot) const {
    // Hashing gives each scope a fixed-length name, whatever characters the scope holds.
    return profilesRoot / "AgentSearch" / sha256Hex(profileScope);
}

}  // namespace pellora
