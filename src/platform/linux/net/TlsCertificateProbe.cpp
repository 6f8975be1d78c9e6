/*
 * Checks a server's certificate by opening one TLS connection on a GSocketClient and reporting how
 * it went. A heap-allocated Probe carries the client, an optional reference to a trust store and
 * the callback through the asynchronous connect. While the connect runs, the "event" handler puts
 * that trust store on the connection just before the handshake. The completion takes back the
 * Probe, maps the outcome to a verdict and frees everything, so nothing outlives one probe.
 */
#include "platform/linux/net/TlsCertificateProbe.h"

#include <memory>

namespace pellora {

namespace {

// Handed to g_socket_client_set_timeout, which takes seconds; a timeout ends as an error that is
// reported as unreachable.
constexpr guint kTimeoutSeconds = 15;
constexpr guint16 kHttpsPort = 443;

struct Probe {
    GSocketClient* client;
    GTlsDatabase* trustStore;
    std::function<void(TlsCertificateProbe::Verdict)> done;

    ~Probe() {
        g_object_unref(client);
        if (trustStore) g_object_unref(trustStore);
    }
};

// Runs for every connect event, but acts only at the handshake step; without a given store the
// connection keeps its default database.
void useTrustStore(GSocketClient*, GSocketClientEvent event, GSocketConnectable*, GIOStream* connection,
                   gpointer data) {
    auto* probe = static_cast<Probe*>(data);
    if (event == G_SOCKET_CLIENT_TLS_HANDSHAKING && probe->trustStore)
        g_tls_connection_set_database(G_TLS_CONNECTION(connection), probe->trustStore);
}

void finish(GObject* source, GAsyncResult* result, gpointer data) {
    // Owned from the first line, so the Probe and the client are released on every path,
    // cancellation included.
    std::unique_ptr<Probe> probe(static_cast<Probe*>(data));
    GError* error = nullptr;
    GSocketConnection* connection = g_socket_client_connect_to_uri_finish(G_SOCKET_CLIENT(source), result, &error);
    if (connection) {
        // Success proves the handshake passed; dropping the connection closes it without sending
        // anything.
        g_object_unref(connection);
        probe->done(TlsCertificateProbe::Verdict::trusted);
        return;
    }
    const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    // Only a bad-certificate TLS error counts as untrusted; every other failure is unreachable.
    const bool refused = g_error_matches(error, G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE);
    g_error_free(error);
    // After cancellation the callback is never run.
    if (!cancelled)
        probe->done(refused ? TlsCertificateProbe::Verdict::untrusted : TlsCertificateProbe::Verdict::unreachable);
}

}  // namespace

void TlsCertificateProbe::start(const std::string& httpsUrl, GCancellable* cancellable,
                                std::function<void(Verdict)> done, GTlsDatabase* trustStore) {
    // The client checks the certificate for the URL's host with every validation flag.
    GSocketClient* client = g_socket_client_new();
    g_socket_client_set_tls(client, TRUE);
    g_socket_client_set_timeout(client, kTimeoutSeconds);
    // The Probe takes its own reference, so the caller may release its trust store once start
    // returns.
    auto* probe = new Probe{client, trustStore ? G_TLS_DATABASE(g_object_ref(trustStore)) : nullptr, std::move(done)};
    g_signal_connect(client, "event", G_CALLBACK(useTrustStore), probe);
    g_socket_client_connect_to_uri_async(client, httpsUrl.c_str(), kHttpsPort, cancellable, finish, probe);
}

}  // namespace pellora
