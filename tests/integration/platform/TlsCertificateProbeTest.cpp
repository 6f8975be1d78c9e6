/*
 * Tests TlsCertificateProbe against real loopback servers: an openssl server with a self-signed
 * certificate, a plain HTTP server and a port where nothing listens. Each probe is started and the
 * GLib main loop iterated until its callback gives a verdict. The tests check trust with and
 * without a store holding the server's own certificate, and host-name matching. They also check
 * that no completed handshake means unreachable and that a cancelled probe never calls back.
 */
#include "platform/linux/net/TlsCertificateProbe.h"

#include <gtest/gtest.h>

#include <optional>

#include "integration/platform/GtkTestEnvironment.h"
#include "integration/platform/ScriptedHttpServer.h"
#include "integration/platform/SelfSignedTlsServer.h"

namespace pellora {
namespace {

using testing::iterateUntil;
using Verdict = TlsCertificateProbe::Verdict;

// If iterateUntil gives up, the empty optional compares unequal to every verdict, so the calling
// EXPECT fails instead of hanging.
std::optional<Verdict> probe(const std::string& url, GTlsDatabase* trustStore = nullptr) {
    std::optional<Verdict> verdict;
    TlsCertificateProbe::start(url, nullptr, [&](Verdict v) { verdict = v; }, trustStore);
    iterateUntil([&] { return verdict.has_value(); });
    return verdict;
}

// The store holds only the certificates in that PEM file; it returns null when the file cannot be
// read, and the caller owns the reference.
GTlsDatabase* storeTrusting(const std::string& certificatePath) {
    return g_tls_file_database_new(certificatePath.c_str(), nullptr);
}

TEST(TlsCertificateProbeTest, JudgesTheCertificateForTheUrlsHost) {
    testing::SelfSignedTlsServer tls;
    ASSERT_TRUE(tls.ready());
    GTlsDatabase* ownCertificate = storeTrusting(tls.certificatePath());
    ASSERT_TRUE(ownCertificate);
    const std::string otherName = "https://localhost:" + tls.url("/").substr(tls.url("/").rfind(':') + 1);

    EXPECT_EQ(probe(tls.url("/")), Verdict::untrusted) << "not in the system's trust store";
    EXPECT_EQ(probe(tls.url("/"), ownCertificate), Verdict::trusted);
    EXPECT_EQ(probe(otherName, ownCertificate), Verdict::untrusted) << "issued for 127.0.0.1 only";
    g_object_unref(ownCertificate);
}

TEST(TlsCertificateProbeTest, WithoutAHandshakeNothingIsJudged) {
    testing::ScriptedHttpServer plain;
    // unusedPort's listener is closed before it returns, so a connection there is refused; the
    // plain server accepts but answers no TLS handshake.
    const std::string refused = "https://127.0.0.1:" + std::to_string(testing::unusedPort()) + "/";
    const std::string notTls = "https://127.0.0.1:" + std::to_string(plain.port()) + "/";
    EXPECT_EQ(probe(refused), Verdict::unreachable);
    EXPECT_EQ(probe(notTls), Verdict::unreachable);
}

TEST(TlsCertificateProbeTest, ACancelledProbeGivesNoVerdict) {
    testing::SelfSignedTlsServer tls;
    ASSERT_TRUE(tls.ready());
    GCancellable* cancellable = g_cancellable_new();
    bool called = false;
    TlsCertificateProbe::start(tls.url("/"), cancellable, [&](Verdict) { called = true; });
    g_cancellable_cancel(cancellable);
    // A probe started after the cancelled one finishes after it on this one main loop.
    EXPECT_EQ(probe(tls.url("/")), Verdict::untrusted);
    // Cancelling straight after start is enough that the callback is never called.
    EXPECT_FALSE(called);
    g_object_unref(cancellable);
}

}  // namespace
}  // namespace pellora
