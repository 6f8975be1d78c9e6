// The feed contract: which items are offered, which are skipped, and which documents are
// refused outright.
#include <gtest/gtest.h>

#include <string>

#include "platform/UpdaterError.h"
#include "update/UpdateFeed.h"

namespace pellora {
namespace {

// 88 base64 characters give 66 bytes, and the two padding characters remove 2, leaving the 64
// bytes of an Ed25519 signature.
const std::string kSignature = std::string(86, 'A') + "==";  // 64 bytes

// The defaults describe one valid item; tests clear or replace a single field to make it bad.
struct ItemFields {
    std::string version = "2.0.0";
    std::string shortVersion = "2.0";
    std::string notes = "<description><![CDATA[<p>New</p>]]></description>";
    std::string minimumSystem;
    std::string enclosure = "<enclosure url=\"https://example.com/Pellora-2.0.0.tar.xz\" length=\"1234\" "
                            "type=\"application/x-xz\" pellora:edSignature=\"" + kSignature + "\"/>";
};

// Empty fields are left out entirely, so clearing a field tests a missing element, not an empty
// one.
std::string item(const ItemFields& fields) {
    std::string text = "<item>";
    if (!fields.version.empty()) text += "<pellora:version>" + fields.version + "</pellora:version>";
    if (!fields.shortVersion.empty()) {
        text += "<pellora:shortVersionString>" + fields.shortVersion + "</pellora:shortVersionString>";
    }
    text += fields.notes;
    if (!fields.minimumSystem.empty()) {
        text += "<pellora:minimumSystemVersion>" + fields.minimumSystem + "</pellora:minimumSystemVersion>";
    }
    return text + fields.enclosure + "</item>";
}

// Wraps the items in an RSS 2.0 channel that declares the namespace prefix the item elements use.
std::string feed(const std::string& items) {
    return "<?xml version=\"1.0\"?><rss version=\"2.0\" xmlns:pellora=\"https://pellora.invalid/update\">"
           "<channel><title>Pellora</title>" + items + "</channel></rss>";
}

// Takes a captureless lambda, which converts to a plain function pointer, and returns the defaults
// with that one change applied.
ItemFields with(void (*change)(ItemFields&)) {
    ItemFields fields;
    change(fields);
    return fields;
}

TEST(UpdateFeedTest, GoodItemIsReadWithEveryField) {
    ItemFields fields;
    // Set so that the optional minimum system field is read as well.
    fields.minimumSystem = "3.15";
    const auto parsed = UpdateFeed::parse(feed(item(fields)));
    ASSERT_EQ(parsed.items().size(), 1u);
    const auto& found = parsed.items()[0];
    EXPECT_EQ(found.version, "2.0.0");
    EXPECT_EQ(found.displayVersion, "2.0");
    // The CDATA wrapper is removed, leaving only the HTML inside.
    EXPECT_EQ(found.releaseNotesHtml, "<p>New</p>");
    EXPECT_EQ(found.releaseNotesLink, std::nullopt);
    EXPECT_EQ(found.minimumSystemVersion, "3.15");
    EXPECT_EQ(found.archiveUrl, "https://example.com/Pellora-2.0.0.tar.xz");
    EXPECT_EQ(found.archiveLength, 1234u);
    EXPECT_EQ(found.archiveSignature, kSignature);
}

TEST(UpdateFeedTest, ItemsWithMissingOrBadFieldsAreSkippedWithTheirReason) {
    struct Case {
        const char* name;
        ItemFields fields;
        const char* reason;
    };
    const Case cases[] = {
        {"no version", with([](ItemFields& f) { f.version.clear(); }), "an item has no pellora:version"},
        {"pre-release", with([](ItemFields& f) { f.version = "1.2.3-beta"; }), "its version is not a release version"},
        {"too many digits", with([](ItemFields& f) { f.version = "999999999999"; }),
         "its version is not a release version"},
        {"empty part", with([](ItemFields& f) { f.version = "2..0"; }), "its version is not a release version"},
        {"no short version", with([](ItemFields& f) { f.shortVersion.clear(); }),
         "it has no pellora:shortVersionString"},
        {"no notes", with([](ItemFields& f) { f.notes.clear(); }), "it has no release notes"},
        {"notes link over http",
         with([](ItemFields& f) { f.notes = "<pellora:releaseNotesLink>http://example.com/n</pellora:releaseNotesLink>"; }),
         "its pellora:releaseNotesLink is not https"},
        {"bad minimum system", with([](ItemFields& f) { f.minimumSystem = "Linux 6"; }),
         "its pellora:minimumSystemVersion is not a version"},
        {"no enclosure", with([](ItemFields& f) { f.enclosure.clear(); }), "it has no <enclosure>"},
        {"file enclosure",
         with([](ItemFields& f) {
             f.enclosure = "<enclosure url=\"file:///etc/passwd\" length=\"1\" type=\"application/x-xz\" "
                           "pellora:edSignature=\"" + kSignature + "\"/>";
         }),
         "its enclosure URL is missing or not https"},
        {"negative length",
         with([](ItemFields& f) {
             f.enclosure = "<enclosure url=\"https://e.com/a\" length=\"-5\" type=\"application/x-xz\" "
                           "pellora:edSignature=\"" + kSignature + "\"/>";
         }),
         "its enclosure length is missing or not a size up to 2 GiB"},
        {"huge length",
         with([](ItemFields& f) {
             f.enclosure = "<enclosure url=\"https://e.com/a\" length=\"99999999999999999999999\" "
                           "type=\"application/x-xz\" pellora:edSignature=\"" + kSignature + "\"/>";
         }),
         "its enclosure length is missing or not a size up to 2 GiB"},
        {"gzip type",
         with([](ItemFields& f) {
             f.enclosure = "<enclosure url=\"https://e.com/a\" length=\"5\" type=\"application/gzip\" "
                           "pellora:edSignature=\"" + kSignature + "\"/>";
         }),
         "its enclosure type is not application/x-xz"},
        {"signature outside the namespace",
         with([](ItemFields& f) {
             f.enclosure = "<enclosure url=\"https://e.com/a\" length=\"5\" type=\"application/x-xz\" "
                           "edSignature=\"" + kSignature + "\"/>";
         }),
         "its pellora:edSignature is missing or not an Ed25519 signature"},
        {"short signature",
         with([](ItemFields& f) {
             f.enclosure = "<enclosure url=\"https://e.com/a\" length=\"5\" type=\"application/x-xz\" "
                           "pellora:edSignature=\"AAAA\"/>";
         }),
         "its pellora:edSignature is missing or not an Ed25519 signature"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each bad item sits beside a good one, so the bad one must be skipped rather than refuse
        // the whole feed.
        const auto parsed = UpdateFeed::parse(feed(item(c.fields) + item(ItemFields())));
        EXPECT_EQ(parsed.items().size(), 1u);  // the good item beside it stays usable
        ASSERT_EQ(parsed.skipped().size(), 1u);
        // A substring check, since the skipped entry may add context around the reason.
        EXPECT_NE(parsed.skipped()[0].find(c.reason), std::string::npos) << parsed.skipped()[0];
    }
}

TEST(UpdateFeedTest, BestItemIsTheHighestApplicableRelease) {
    auto release = [](const char* version, const char* minimumSystem) {
        ItemFields fields;
        fields.version = version;
        fields.minimumSystem = minimumSystem;
        return item(fields);
    };
    // The items are out of order, so the pick cannot rely on position. 1.10 must beat 1.9.9, which
    // text comparison would reverse.
    const auto parsed = UpdateFeed::parse(feed(release("1.5", "") + release("1.10", "") + release("2.0", "7.0") +
                                               release("1.9.9", "") + release("0.9", "")));
    struct Case {
        const char* current;
        const char* system;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"1.0.0", "6.1.0", "1.10"},  // 1.10 > 1.9.9 numerically; 2.0 needs a newer system
        {"1.0.0", "7.0", "2.0"},
        {"1.10", "6.1", std::nullopt},  // nothing above the running version
        {"2.0", "8", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.current) + " on " + c.system);
        // Takes the running version and the system version, and returns no value when no newer
        // applicable item exists.
        const auto best = parsed.bestItem(c.current, c.system);
        EXPECT_EQ(best ? std::optional<std::string>(best->version) : std::nullopt, c.expected);
    }
}

TEST(UpdateFeedTest, DocumentsThatAreNotAFeedAreRefused) {
    struct Case {
        const char* name;
        std::string document;
        const char* reason;
    };
    // Oversize pads an otherwise valid feed with 1 MiB of spaces, so only the size limit rejects
    // it. Any DOCTYPE is refused, whether it declares an external entity, nested expansions or an
    // external DTD.
    const Case cases[] = {
        {"not XML", "this is not xml", "not well-formed XML"},
        {"truncated", feed(item(ItemFields())).substr(0, 120), "not well-formed XML"},
        {"empty", "", "not well-formed XML"},
        {"other root", "<feed/>", "root element is not <rss>"},
        {"no channel", "<rss version=\"2.0\"/>", "no <channel>"},
        {"oversize", feed(std::string(1024 * 1024, ' ')), "larger than 1 MiB"},
        {"external entity",
         "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
         "<rss><channel><item><description>&x;</description></item></channel></rss>",
         "declares a document type"},
        {"entity expansion",
         "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;\">]>"
         "<rss><channel><title>&b;</title></channel></rss>",
         "declares a document type"},
        {"external document type", "<?xml version=\"1.0\"?><!DOCTYPE rss SYSTEM \"http://127.0.0.1:1/x.dtd\"><rss/>",
         "declares a document type"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // parse must throw; reaching ADD_FAILURE means the document was accepted. An exception of
        // another type escapes and fails the test.
        try {
            UpdateFeed::parse(c.document);
            ADD_FAILURE() << "accepted";
        } catch (const UpdaterError& error) {
            // Every refusal shares the code feedRefused and is told apart only by the reason in
            // its description.
            EXPECT_EQ(error.code(), UpdaterError::feedRefused);
            EXPECT_NE(error.localizedDescription().find(c.reason), std::string::npos) << error.localizedDescription();
        }
    }
}

TEST(UpdateFeedTest, ReleaseVersionsAreDottedNumbersThatCannotOverflow) {
    // Dotted runs of digits pass: 999999999 passes where 999999999999 fails, and four parts pass
    // where five fail.
    for (const char* good : {"1", "1.2.3", "999999999", "1.2.3.4", "0.0"}) EXPECT_TRUE(UpdateFeed::isReleaseVersion(good)) << good;
    // Empty parts, signs, a leading letter or space, a suffix, and a fifth part all fail.
    for (const char* bad : {"", "1.2.3-beta", "999999999999", "1.2.3.4.5", ".1", "1.", "v1", " 1", "+1", "-1"}) {
        EXPECT_FALSE(UpdateFeed::isReleaseVersion(bad)) << bad;
    }
}

}  // namespace
}  // namespace pellora
