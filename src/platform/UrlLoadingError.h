// A transport failure of the URL loader thrown out of an awaited request: the
// URL-loading error domain, its code (−1001 timed out, −1200…−1206 secure connection ...)
// and the loader's own description. Value type; any thread.
#pragma once

#include <exception>

#include "base/Error.h"
#include "platform/HttpClient.h"

namespace pellora {

class UrlLoadingError final : public Error {
public:
    explicit UrlLoadingError(const HttpTransportError& error)
        : Error(HttpTransportError::domain, error.code, error.description) {}
};

// The error is in the URL-loading domain with a code from −1206 to −1200 (a failed secure
// connection: handshake, certificate dates, trust, root, client certificate).
bool isSecureConnectionFailure(const std::exception& error);

}  // namespace pellora
