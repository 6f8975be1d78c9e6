#include <gtest/gtest.h>

#include "connections/ConnectionError.h"
#include "connections/EngineOrigin.h"
#include "fakes/FakeUserDefaults.h"
#include "texts/LocalizedText.h"

using namespace pellora;

TEST(EngineOrigin, AcceptedAddressesBecomeTheirCanonicalOrigin) {
    const std::pair<const char*, const char*> cases[] = {
        {"  HTTPS://Engine.Example.COM:443/ \n", "https://engine.example.com"},
        {"https://engine.example.com", "https://engine.example.com"},
        {"https://engine.example.com/", "https://engine.example.com"},
        {"http://engine.example.com:80", "http://engine.example.com"},
        {"http://10.0.0.5:8080", "http://10.0.0.5:8080"},
        {"https://engine.example.com:80", "https://engine.example.com:80"},
        {"http://engine.example.com:443", "http://engine.example.com:443"},
        {"https://engine.example.com:1", "https://engine.example.com:1"},
        {"https://engine.example.com:65535", "https://engine.example.com:65535"},
        {"https://engine.example.com:0443", "https://engine.example.com"},
        {"https://engine.example.com:", "https://engine.example.com"},
        {"http://[::1]:9700", "http://[::1]:9700"},
        {"https://[FE80::1]", "https://[fe80::1]"},
        {"http://localhost:9700", "http://localhost:9700"},
        {"\u00A0https://a.example\u3000", "https://a.example"},
        // IP addresses in every spelling a browser accepts, written as it shows them.
        {"http://127.1:9700", "http://127.0.0.1:9700"},
        {"http://2130706433", "http://127.0.0.1"},
        {"http://0x7f.0.0.1", "http://127.0.0.1"},
        {"http://0X7F000001", "http://127.0.0.1"},
        {"http://0177.0.0.01", "http://127.0.0.1"},
        {"http://10.1.65535", "http://10.1.255.255"},
        {"http://192.168.0.1.", "http://192.168.0.1"},
        {"http://4294967295", "http://255.255.255.255"},
        {"http://[0:0:0:0:0:0:0:1]:9700", "http://[::1]:9700"},
        {"https://[2001:DB8:0:0:1:0:0:1]", "https://[2001:db8::1:0:0:1]"},
        {"https://[2001:db8:0:1:1:1:1:1]", "https://[2001:db8:0:1:1:1:1:1]"},
        {"https://[1:0:0:2::]", "https://[1:0:0:2::]"},
        {"https://[::ffff:10.0.0.1]", "https://[::ffff:a00:1]"},
        {"https://1.2.3.example", "https://1.2.3.example"},
        {"https://engine-2.example.com", "https://engine-2.example.com"},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(canonicalOrigin(input), std::optional<std::string>(expected)) << input;
    }
}

TEST(EngineOrigin, RefusedAddresses) {
    const char* cases[] = {
        "",
        "   ",
        "engine.example.com",            // no scheme
        "engine.example.com:443",        // "scheme" without a host
        "https:engine.example.com",      // no authority
        "https://",                      // empty host
        "https://:443",
        "ftp://engine.example.com",
        "ws://engine.example.com",
        "https://engine.example.com/app",
        "https://engine.example.com//",
        "https://engine.example.com/%2F",
        "https://user@engine.example.com",
        "https://user:secret@engine.example.com",
        "https://@engine.example.com",
        "https://engine.example.com?",
        "https://engine.example.com/?a=1",
        "https://engine.example.com#",
        "https://engine.example.com/#top",
        "https://0.0.0.0",
        "http://0.0.0.0:9700",
        "https://[::]",
        "https://[::]:443",
        "https://[0:0::0]",
        "https://[0:0:0:0:0:0:0:0]",
        "http://0",              // 0.0.0.0 in other spellings
        "http://0x0.0",
        "http://000.0.0.0",
        "http://256.0.0.1",       // ends in a number, but no IPv4 address
        "http://1.2.3.4.5",
        "http://4294967296",
        "http://1.2.65536",
        "http://09.1.1.1",
        "http://0x1g.1.1.1",
        "http://engine.1",
        "http://1..2",
        "https://::",
        "https://engine.example.com:0",
        "https://engine.example.com:65536",
        "https://engine.example.com:99999999999999999999",
        "https://engine.example.com:8o",
        "https://a:b:c",
        "https://[::1",
        "https://[zz::1]",
        "https://eng ine.example.com",
        "https://engine.example.com/\x01",
        ("https://b\xC3\xBC" "cher.example"),  // split so the escape ends before "c"
        "https://exa%41mple.com",
        "https://engine.example.com%",
        "1https://engine.example.com",
    };
    for (const char* input : cases) {
        EXPECT_EQ(canonicalOrigin(input), std::nullopt) << input;
    }
}

TEST(EngineOrigin, NormalizeOriginThrowsTheLocalizedAddressError) {
    FakeUserDefaults defaults;
    StandardUserDefaultsScope scope(defaults);
    EXPECT_EQ(normalizeOrigin(" https://E.example/ "), "https://e.example");
    try {
        normalizeOrigin("https://e.example/path");
        FAIL() << "expected ConnectionError";
    } catch (const ConnectionError& error) {
        EXPECT_EQ(error.kind(), ConnectionError::Kind::address);
        EXPECT_EQ(error.localizedDescription(),
                  "Use an HTTPS or HTTP origin without a path, password, or query. HTTPS is recommended.");
    }
    defaults.setString("pellora.desktop.locale", "de");
    EXPECT_EQ(ConnectionError::incompatible().localizedDescription(),
              localizedText(TextTable::connection, 11, "de"));
    EXPECT_NE(ConnectionError::incompatible().localizedDescription(),
              localizedText(TextTable::connection, 11, "en"));
}
