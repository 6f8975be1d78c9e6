#include "platform/linux/webkit/BrowserNetworkErrors.h"

#include <gio/gio.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

namespace pellora {

namespace {

struct ErrorMapping {
    GQuark (*domain)();
    int code;
    int networkError;
};

GQuark networkDomain() { return WEBKIT_NETWORK_ERROR; }
GQuark policyDomain() { return WEBKIT_POLICY_ERROR; }
GQuark ioDomain() { return G_IO_ERROR; }
GQuark resolverDomain() { return G_RESOLVER_ERROR; }
GQuark tlsDomain() { return G_TLS_ERROR; }
GQuark soupDomain() { return SOUP_SESSION_ERROR; }

// Unlisted codes of a listed domain fall back to the domain's own row (code -1).
constexpr ErrorMapping kMappings[] = {
    {networkDomain, WEBKIT_NETWORK_ERROR_CANCELLED, -3},             // aborted
    {networkDomain, WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL, -302},    // unknown URL scheme
    {networkDomain, WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST, -6},   // file not found
    {networkDomain, WEBKIT_NETWORK_ERROR_TRANSPORT, -2},             // failed
    {networkDomain, -1, -2},
    {policyDomain, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, -3},
    {policyDomain, WEBKIT_POLICY_ERROR_CANNOT_SHOW_MIME_TYPE, -3},   // became a download
    {policyDomain, WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI, -302},
    {policyDomain, WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT, -312},  // unsafe port
    {policyDomain, -1, -20},                                         // blocked by client
    {ioDomain, G_IO_ERROR_CANCELLED, -3},
    {ioDomain, G_IO_ERROR_TIMED_OUT, -118},                          // connection timed out
    {ioDomain, G_IO_ERROR_CONNECTION_REFUSED, -102},
    {ioDomain, G_IO_ERROR_HOST_NOT_FOUND, -105},                     // name not resolved
    {ioDomain, G_IO_ERROR_HOST_UNREACHABLE, -109},                   // address unreachable
    {ioDomain, G_IO_ERROR_NETWORK_UNREACHABLE, -106},                // internet disconnected
    {ioDomain, G_IO_ERROR_CONNECTION_CLOSED, -100},                  // also BROKEN_PIPE
    {ioDomain, G_IO_ERROR_NOT_CONNECTED, -15},                       // socket not connected
    {ioDomain, G_IO_ERROR_PROXY_FAILED, -130},                       // proxy connection failed
    {ioDomain, G_IO_ERROR_PROXY_AUTH_FAILED, -127},                  // proxy auth requested
    {ioDomain, G_IO_ERROR_PROXY_NOT_ALLOWED, -130},
    {ioDomain, G_IO_ERROR_NOT_FOUND, -6},
    {ioDomain, G_IO_ERROR_PERMISSION_DENIED, -10},                   // access denied
    {ioDomain, G_IO_ERROR_INVALID_DATA, -320},                       // invalid response
    {ioDomain, -1, -2},
    {resolverDomain, G_RESOLVER_ERROR_NOT_FOUND, -105},
    {resolverDomain, -1, -137},                                      // name resolution failed
    {tlsDomain, G_TLS_ERROR_BAD_CERTIFICATE, -207},                  // certificate invalid
    {tlsDomain, G_TLS_ERROR_CERTIFICATE_REQUIRED, -110},             // client certificate needed
    {tlsDomain, G_TLS_ERROR_EOF, -100},
    {tlsDomain, -1, -107},                                           // SSL protocol error
    {soupDomain, SOUP_SESSION_ERROR_PARSING, -320},
    {soupDomain, SOUP_SESSION_ERROR_ENCODING, -330},                 // content decoding failed
    {soupDomain, SOUP_SESSION_ERROR_TOO_MANY_REDIRECTS, -310},
    {soupDomain, SOUP_SESSION_ERROR_TOO_MANY_RESTARTS, -310},
    {soupDomain, SOUP_SESSION_ERROR_REDIRECT_NO_LOCATION, -320},
    {soupDomain, SOUP_SESSION_ERROR_REDIRECT_BAD_URI, -311},         // unsafe redirect
    {soupDomain, -1, -2},
};

}  // namespace

int browserNetworkErrorCode(const GError* error) {
    if (!error) return kNetworkErrorFailed;
    const ErrorMapping* domainRow = nullptr;
    for (const ErrorMapping& mapping : kMappings) {
        if (mapping.domain() != error->domain) continue;
        if (mapping.code == error->code) return mapping.networkError;
        if (mapping.code == -1) domainRow = &mapping;
    }
    return domainRow ? domainRow->networkError : kNetworkErrorFailed;
}

}  // namespace pellora
