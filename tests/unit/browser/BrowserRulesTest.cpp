/*
 * Table tests of the pure validation helpers: the shape of tab identifiers, which URLs may be
 * loaded, and how an origin string is derived.
 */
#include <gtest/gtest.h>

#include "browser/BrowserRules.h"

using namespace pellora;

namespace {

TEST(BrowserRulesTest, Identifiers) {
    EXPECT_TRUE(isBrowserIdentifier("native_abc-DEF_123"));
    // 200 characters is the upper bound and 201 fails. Letters, digits, underscore and hyphen
    // pass; spaces, slashes, dots, non-ASCII bytes and an embedded NUL do not.
    EXPECT_TRUE(isBrowserIdentifier(std::string(200, 'x')));
    for (const std::string& bad : {std::string(), std::string(201, 'x'), std::string("a b"), std::string("a/b"),
                                  std::string("a.b"), std::string("tab\xC3\xA9"), std::string("a\0b", 3)})
        EXPECT_FALSE(isBrowserIdentifier(bad)) << bad;
}

TEST(BrowserRulesTest, Urls) {
    struct Row {
        const char* url;
        bool passes;
    } rows[] = {
        {"about:blank", true},
        {"https://example.com", true},
        {"http://127.0.0.1:8080/a?b=c#d", true},
        {"HTTPS://Example.COM/", true},
        {"http://[::1]:80/", true},
        {"https://example.com/%20ok", true},
        {"about:blank#x", false},
        {"ABOUT:BLANK", false},
        {"ftp://example.com/", false},
        {"file:///etc/hosts", false},
        {"data:text/html,hi", false},
        {"https:///path", false},
        {"https://", false},
        {"https:example.com", false},
        {"example.com", false},
        {"https://exa mple.com/", false},
        {"https://example.com/\xC3\xA9", false},
        {"https://example.com/%zz", false},
        {"https://example.com:99999/", false},
        {"", false},
    };
    // Only the exact lowercase about:blank and http or https URLs with a host pass. Scheme and
    // host case is free, IPv6 literals and valid percent escapes pass, and a port above 65535
    // fails.
    for (const auto& row : rows) EXPECT_EQ(passesBrowserUrlRule(row.url), row.passes) << row.url;
}

TEST(BrowserRulesTest, Origins) {
    // Scheme and host are lowercased and an explicit port is kept, even 443 on https. Anything
    // without an http-style authority maps to "unknown origin".
    EXPECT_EQ(browserOriginOf("HTTPS://Example.COM/path"), "https://example.com");
    EXPECT_EQ(browserOriginOf("http://example.com:8080/"), "http://example.com:8080");
    EXPECT_EQ(browserOriginOf("https://example.com:443/"), "https://example.com:443");
    EXPECT_EQ(browserOriginOf("about:blank"), "unknown origin");
    EXPECT_EQ(browserOriginOf("no scheme"), "unknown origin");
}

}  // namespace
