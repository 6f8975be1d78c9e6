/*
 * Checks that browserNetworkErrorCode turns a GError, chosen by both its domain and its code, into
 * the expected negative number. Codes the table does not list, unknown domains and a null error
 * all fall back to -2. Each case builds a fresh GError, compares the result and frees it.
 */
#include <gtest/gtest.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include "platform/linux/webkit/BrowserNetworkErrors.h"

using namespace pellora;

namespace {

// Both fields pick the number, so one code value can map differently in two domains; a cancelled
// load and a policy interruption both give -3.
TEST(BrowserNetworkErrorsTest, EachFailureGetsTheNumberThatNamesIt) {
    struct Case {
        GQuark domain;
        int code;
        int expected;
    } cases[] = {
        {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, -3},
        {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL, -302},
        {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED, -2},
        {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, -3},
        {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT, -312},
        {G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, -102},
        {G_IO_ERROR, G_IO_ERROR_TIMED_OUT, -118},
        {G_IO_ERROR, G_IO_ERROR_BROKEN_PIPE, -100},
        {G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK, -2},  // a code the table does not list
        {G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, -105},
        {G_RESOLVER_ERROR, G_RESOLVER_ERROR_TEMPORARY_FAILURE, -137},
        {G_TLS_ERROR, G_TLS_ERROR_HANDSHAKE, -107},
        {SOUP_SESSION_ERROR, SOUP_SESSION_ERROR_TOO_MANY_REDIRECTS, -310},
        {g_quark_from_static_string("elsewhere"), 1, -2},
    };
    for (const auto& c : cases) {
        GError* error = g_error_new_literal(c.domain, c.code, "failure");
        // The domain name and code are streamed so a failure names the table row, which the loop
        // would otherwise hide.
        EXPECT_EQ(browserNetworkErrorCode(error), c.expected) << g_quark_to_string(c.domain) << " " << c.code;
        g_error_free(error);
    }
    // A null error is expected to give the same fallback as an unknown one.
    EXPECT_EQ(browserNetworkErrorCode(nullptr), -2);
}

}  // namespace
