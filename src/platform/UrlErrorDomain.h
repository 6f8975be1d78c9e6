// The error domain of URL loading, shared by the HTTP client and the web view: codes such
// as −999 (cancelled), −1001 (timed out) and −1200…−1206 (secure connection) live in it.
#pragma once

namespace pellora {

inline constexpr const char* kURLErrorDomain = "NSURLErrorDomain";

}  // namespace pellora
