#include "connections/EngineConnectionProbe.h"

#include "connections/ConnectionError.h"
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
    if (response.statusCode != 200 || response.url != request.url) throw ConnectionError::handshake();
    co_return DesktopHandshake::fromBody(response.body);
}

}  // namespace pellora
