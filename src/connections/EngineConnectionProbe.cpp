#include "connections/EngineConnectionProbe.h"

#include "connections/ConnectionError.h"
#include "connections/EngineOrigin.h"
#include "platform/UrlLoadingError.h"

namespace pellora {

Task<DesktopHandshake> EngineConnectionProbe::verify(std::string origin) const {
    HttpRequest request;
    request.url = handshakeURL(origin);
    request.requestTimeout = requestTimeout;
    request.resourceTimeout = resourceTimeout;
    request.bodyLimit = DesktopHandshake::maxBodyBytes;
    HttpResult result = co_await fetch(http_, request);
    if (result.error) throw UrlLoadingError(*result.error);
    const HttpResponse& response = *result.response;
    // Redirects are never followed, yet the transport reports the URL it fetched in its own
    // spelling (an IP address written another way); only a different place is refused.
    const auto fetched = canonicalLocation(response.url);
    if (response.statusCode != 200 || !fetched || fetched != canonicalLocation(request.url)) {
        throw ConnectionError::handshake();
    }
    co_return DesktopHandshake::fromBody(response.body);
}

}  // namespace pellora
