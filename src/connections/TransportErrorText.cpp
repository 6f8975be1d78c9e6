/*
 * Turns URL-loading failures into entries of the connection text table. transportErrorText picks
 * one entry per transport error code and fills in the host where the entry names it. Certificate
 * failures join two entries, the reason and then the warning about the host. connectionFailureText
 * sends only errors of the transport domain there and lets every other error describe itself.
 */
#include "connections/TransportErrorText.h"

#include "base/Error.h"
#include "platform/HttpClient.h"
#include "texts/LocalizedText.h"

namespace pellora {

namespace {

// Entries of the connection texts.
enum TransportText : std::size_t {
    // The entries follow one another in the table from 21 on, so the order here must match the
    // table's order.
    timedOut = 21,
    cannotFindHost,
    cannotConnect,
    connectionLost,
    secureConnectionFailed,
    certificateExpired,
    certificateNotYetValid,
    certificateUnknownRoot,
    certificateInvalid,
    pretendingServer,
    clientCertificateRejected,
    clientCertificateRequired,
    badServerResponse,
    unsupportedAddress,
    cancelled,
};

std::string withHost(std::size_t entry, std::string_view host) {
    std::string text = localizedText(TextTable::connection, entry);
    const std::string_view placeholder = "%host%";
    // Replaces every "%host%"; the search resumes after the inserted host, so a host that itself
    // contains "%host%" is not replaced again.
    for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + host.size())) {
        text.replace(at, placeholder.size(), host);
    }
    return text;
}

// A certificate the client cannot trust: why, then the warning that names the host.
std::string untrustedCertificate(std::size_t why, std::string_view host) {
    // The reason and the host warning are joined by one space, in that order.
    return localizedText(TextTable::connection, why) + " " + withHost(pretendingServer, host);
}

}  // namespace

std::string transportErrorText(int code, std::string_view host) {
    using E = HttpTransportError;
    switch (code) {
        case E::cancelled: return localizedText(TextTable::connection, cancelled);
        case E::timedOut: return localizedText(TextTable::connection, timedOut);
        case E::cannotFindHost: return localizedText(TextTable::connection, cannotFindHost);
        case E::cannotConnectToHost: return localizedText(TextTable::connection, cannotConnect);
        case E::networkConnectionLost: return localizedText(TextTable::connection, connectionLost);
        case E::badServerResponse: return localizedText(TextTable::connection, badServerResponse);
        // Malformed and unsupported addresses share one text.
        case E::badURL:
        case E::unsupportedURL: return localizedText(TextTable::connection, unsupportedAddress);
        case E::serverCertificateHasBadDate: return untrustedCertificate(certificateExpired, host);
        case E::serverCertificateNotYetValid: return untrustedCertificate(certificateNotYetValid, host);
        case E::serverCertificateHasUnknownRoot: return untrustedCertificate(certificateUnknownRoot, host);
        case E::serverCertificateUntrusted: return untrustedCertificate(certificateInvalid, host);
        case E::clientCertificateRejected: return withHost(clientCertificateRejected, host);
        case E::clientCertificateRequired: return withHost(clientCertificateRequired, host);
        case E::secureConnectionFailed: return localizedText(TextTable::connection, secureConnectionFailed);
        // Codes not listed fall back to the lost-connection text instead of the loader's English
        // description.
        default: return localizedText(TextTable::connection, connectionLost);
    }
}

std::string connectionFailureText(const std::exception& error, std::string_view host) {
    const auto* typed = dynamic_cast<const Error*>(&error);
    // Only an Error of the transport domain is translated here; its code is then matched against
    // the loader codes above.
    if (typed && typed->domain() == HttpTransportError::domain) return transportErrorText(typed->code(), host);
    return describeError(error);
}

}  // namespace pellora
