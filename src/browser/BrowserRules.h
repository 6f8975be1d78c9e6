// The identifier, URL and origin rules every browser command and handler applies to what
// the page and the web send. Pure functions; main thread in practice, safe on any.
#pragma once

#include <string>
#include <string_view>

namespace pellora {

// 1 to 200 characters from A–Z, a–z, 0–9, "_" and "-" (tab, surface, control, action,
// parent tab and upload ids).
bool isBrowserIdentifier(std::string_view text);

// Exactly "about:blank", or a well-formed http or https URL (any letter case) with a host.
bool passesBrowserUrlRule(std::string_view text);

// Lower-cased scheme + "://" + lower-cased host, + ":" + port only when written; "unknown
// origin" for a string without scheme or host.
std::string browserOriginOf(std::string_view url);

}  // namespace pellora
