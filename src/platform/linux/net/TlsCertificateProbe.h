// Whether the TLS server behind an https URL shows a certificate this computer trusts:
// one handshake, checked for the URL's host against the trust store (the system's, the
// one WebKitGTK's network layer checks against, unless one is given), after which the
// connection is closed without a request.
//
// Main thread; the verdict arrives from the main loop, exactly once unless the cancellable
// is cancelled first.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>

namespace pellora {

class TlsCertificateProbe {
public:
    enum class Verdict {
        trusted,
        untrusted,    // the handshake refused the server's certificate
        unreachable,  // no TLS handshake took place (no such host, refused, not TLS, timed out)
    };

    static void start(const std::string& httpsUrl, GCancellable* cancellable, std::function<void(Verdict)> done,
                      GTlsDatabase* trustStore = nullptr);
};

}  // namespace pellora
