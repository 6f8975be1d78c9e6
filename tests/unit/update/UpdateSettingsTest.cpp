// Where updates may come from, and what a bundle without usable settings does.
#include <gtest/gtest.h>

#include "base/Log.h"
#include "fakes/FakeBundleInfo.h"
#include "update/UpdateSettings.h"

namespace pellora {
namespace {

const std::string kKey = std::string(43, 'A') + "=";  // base64 of 32 zero bytes

TEST(UpdateSettingsTest, OnlyHttpsOrLoopbackHttpIsFetched) {
    for (const char* good : {"https://updates.example.com/feed.xml", "HTTPS://example.com/f", "http://127.0.0.1:8080/f",
                             "http://127.9.9.9/f", "http://localhost:1/f", "http://[::1]:8/f"}) {
        EXPECT_TRUE(UpdateSettings::isAcceptableUrl(good)) << good;
    }
    for (const char* bad : {"http://example.com/feed.xml", "http://128.0.0.1/f", "http://127.0.0.1.example.com/f",
                            "file:///etc/passwd", "ftp://example.com/f", "https:///nohost", "feed.xml", ""}) {
        EXPECT_FALSE(UpdateSettings::isAcceptableUrl(bad)) << bad;
    }
}

// Each case breaks one requirement; read() returns nothing and logs exactly one line naming that
// requirement.
TEST(UpdateSettingsTest, BundleWithoutUsableSettingsOffersNoUpdatesAndSaysWhy) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> info;
        const char* line;
    };
    const Case cases[] = {
        {"no feed", {{"PelloraUpdatePublicKey", kKey}}, "[update] Updates are off: Info.plist lacks PelloraUpdateFeedURL"},
        {"no key", {{"PelloraUpdateFeedURL", "https://e.com/f"}},
         "[update] Updates are off: Info.plist lacks PelloraUpdatePublicKey"},
        {"plain http", {{"PelloraUpdateFeedURL", "http://e.com/f"}, {"PelloraUpdatePublicKey", kKey}},
         "[update] Updates are off: PelloraUpdateFeedURL is neither https nor http on loopback"},
        {"short key", {{"PelloraUpdateFeedURL", "https://e.com/f"}, {"PelloraUpdatePublicKey", "AAAA"}},
         "[update] Updates are off: PelloraUpdatePublicKey is not the base64 of a 32-byte Ed25519 key"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeBundleInfo bundle;
        bundle.info = c.info;
        // Built anew for each case, so the comparison sees only that case's line.
        LogCapture log;
        EXPECT_FALSE(UpdateSettings::read(bundle));
        EXPECT_EQ(log.lines(), std::vector<std::string>{c.line});
    }
}

TEST(UpdateSettingsTest, UsableSettingsAreRead) {
    FakeBundleInfo bundle;
    // Whitespace around the feed URL is trimmed away by read().
    bundle.info = {{"PelloraUpdateFeedURL", " https://e.com/feed.xml\n"}, {"PelloraUpdatePublicKey", kKey}};
    const auto settings = UpdateSettings::read(bundle);
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->feedUrl, "https://e.com/feed.xml");
}

}  // namespace
}  // namespace pellora
