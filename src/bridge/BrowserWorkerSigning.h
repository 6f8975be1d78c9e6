// browser.agentSign: signs a timestamped message for a worker of the local Engine a page
// is served from, with the key that worker left in "desktop-browser-bridge/<port>.key"
// under the application support folder. Only a page of a loopback origin with an explicit
// port can ask, and only for its own port's key. Pure apart from reading the key file, which
// never blocks; main thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "base/Json.h"

namespace pellora {

inline constexpr std::size_t kBrowserWorkerMaxMessageBytes = 150000;

// The key file of a worker serving on `port`.
std::filesystem::path browserWorkerKeyFile(const std::filesystem::path& applicationSupport, int port);

// The answer to browser.agentSign with `args` from a page of `allowedOrigin`:
// {ok: true, data: {signature}} or {ok: false, error}.
Json signForBrowserWorker(const std::string& allowedOrigin, const Json& args,
                          const std::filesystem::path& applicationSupport);

}  // namespace pellora
