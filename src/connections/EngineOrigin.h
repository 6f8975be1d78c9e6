// Turns a typed Engine address into its canonical origin: lower-case "https" or "http"
// scheme and host, no user, password, path, query or fragment, the port kept only when it
// is not the scheme's default, no trailing slash ("https://engine.example.com",
// "http://10.0.0.5:8080"). IP addresses are written as a browser shows them: "127.1" and
// "2130706433" as "127.0.0.1", "[0:0:0:0:0:0:0:1]" as "[::1]". Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pellora {

// The canonical origin, or absent when the address is not acceptable.
std::optional<std::string> canonicalOrigin(std::string_view text);

// `url` with its origin part in canonical form and the rest as it is; absent when the
// origin part is not acceptable. Compares URLs that a transport may spell differently.
std::optional<std::string> canonicalLocation(std::string_view url);

// The canonical origin; throws ConnectionError::address() when the address is refused.
std::string normalizeOrigin(std::string_view text);

}  // namespace pellora
