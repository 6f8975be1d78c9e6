// Verifies a remote Engine: one GET of the handshake path on its origin, in a session of
// its own (no cookies, cache or credentials; the HTTP client keeps none), 12 s of silence
// or 15 s in all at most, redirects refused (a 3xx answer is the final answer and is not a
// handshake). Main thread; checks are independent and may overlap. Owned by main() (or a
// test) and shared by the shell controller's verifications.
#pragma once

#include <string>

#include "base/Task.h"
#include "connections/DesktopHandshake.h"
#include "platform/HttpClient.h"

namespace pellora {

class EngineConnectionProbe {
public:
    static constexpr double requestTimeout = 12;
    static constexpr double resourceTimeout = 15;
    static constexpr const char* handshakePath = "api/pellora/desktop/handshake";

    explicit EngineConnectionProbe(HttpClient& http) : http_(http) {}

    // The handshake of the Engine at the canonical `origin`. Throws ConnectionError
    // (handshake, incompatible) or, unchanged, the transport's UrlLoadingError.
    Task<DesktopHandshake> verify(std::string origin) const;

    static std::string handshakeURL(const std::string& origin) { return origin + "/" + handshakePath; }

private:
    HttpClient& http_;
};

}  // namespace pellora
