/*
 * Tests how locale codes become supported desktop languages, how the stored preference is read and
 * written, and how a code picks a text record. Normalisation ignores case, accepts - or _ as
 * separators and maps traditional Chinese forms to zh-HK. It rejects unsupported or malformed
 * codes and any code longer than 35 characters. Writes happen, with one change notification, only
 * when the stored value would differ.
 */
#include <gtest/gtest.h>

#include "base/NotificationCenter.h"
#include "fakes/FakeUserDefaults.h"
#include "texts/DesktopLanguage.h"

using namespace pellora;

namespace {

// Builds a multi-byte test string by repeating one character `times` times.
std::string repeated(const std::string& text, int times) {
    std::string result;
    for (int i = 0; i < times; ++i) result += text;
    return result;
}

}  // namespace

TEST(DesktopLanguage, NormalizeLanguage) {
    // Leading and doubled separators are skipped, as in "-_-de" and "zh--tw". "it" is not a
    // supported language, and words or single letters are not codes. The length limit counts
    // characters, not bytes.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"en_US", "en"},        {"EN-gb", "en"},      {"en", "en"},           {"zh-Hans-CN", "zh"},
        {"zh", "zh"},           {"zh_CN", "zh"},      {"zh_TW", "zh-HK"},     {"zh-Hant", "zh-HK"},
        {"zh-HK", "zh-HK"},     {"ZH_hk", "zh-HK"},   {"zh-Hant-TW", "zh-HK"}, {"zh--tw", "zh-HK"},
        {"pt-BR", "pt"},        {"ja_JP", "ja"},      {"ko", "ko"},           {"de-DE", "de"},
        {"fr_CA", "fr"},        {"es-419", "es"},     {"-_-de", "de"},        {"it", std::nullopt},
        {"", std::nullopt},     {"--__", std::nullopt}, {"english", std::nullopt},
        {"zhs", std::nullopt},  {"e", std::nullopt},
        {std::string(33, 'x').insert(0, "en-"), std::nullopt},  // 36 characters
        {std::string(32, 'x').insert(0, "en-"), "en"},          // 35 characters
        // Characters, not bytes: 35 characters in 67 bytes pass, 36 do not.
        {"en-" + repeated("\u00e9", 32), "en"},
        {"en-" + repeated("\u00e9", 33), std::nullopt},
        {"de-" + repeated("\u6f22", 32), "de"},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(normalizeLanguage(input), expected) << input;
    }
}

class DesktopLocaleTest : public ::testing::Test {
protected:
    // The observation counts each language-change notification for the fixture's lifetime. Both it
    // and the defaults scope are built after the members they use.
    DesktopLocaleTest()
        : scope(defaults),
          observation(NotificationCenter::defaultCenter().observe(
              "PelloraConnectionLanguageDidChange", [this] { ++notifications; })) {}

    FakeUserDefaults defaults;
    StandardUserDefaultsScope scope;
    int notifications = 0;
    NotificationCenter::Observation observation;
};

// With nothing stored the language is English; an unsupported code or an empty string also falls
// back to it.
TEST_F(DesktopLocaleTest, DesktopLanguageIsTheStoredPreferenceNormalisedElseEnglish) {
    EXPECT_EQ(desktopLanguage(), "en");
    const std::pair<const char*, const char*> cases[] = {
        {"zh_TW", "zh-HK"}, {"zh", "zh"}, {"it", "en"}, {"pt-BR", "pt"}, {"", "en"}};
    for (const auto& [stored, expected] : cases) {
        defaults.setString("pellora.desktop.locale", stored);
        EXPECT_EQ(desktopLanguage(), expected) << stored;
    }
    // A stored value that is not a string is ignored, giving English.
    defaults.setBool("pellora.desktop.locale", true);
    EXPECT_EQ(desktopLanguage(), "en");
}

TEST_F(DesktopLocaleTest, SetDesktopLocaleWritesAndNotifiesOnlyOnChange) {
    EXPECT_TRUE(setDesktopLocale("de-DE", defaults));
    EXPECT_EQ(defaults.stringForKey("pellora.desktop.locale"), "de");
    EXPECT_EQ(notifications, 1);

    // Both calls normalise to the stored "de", so no write and no second notification happen.
    EXPECT_TRUE(setDesktopLocale("de", defaults));
    EXPECT_TRUE(setDesktopLocale("DE_de", defaults));
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(defaults.writeCount, 1);

    // Rejected codes return false and leave the stored value and the notification count unchanged.
    EXPECT_FALSE(setDesktopLocale("it", defaults));
    EXPECT_FALSE(setDesktopLocale("en-" + std::string(33, 'x'), defaults));
    EXPECT_EQ(defaults.stringForKey("pellora.desktop.locale"), "de");
    EXPECT_EQ(notifications, 1);
}

// The language is the same, but the raw stored text differs from its normalised form, so it is
// rewritten and the change announced.
TEST_F(DesktopLocaleTest, AnUnnormalisedStoredValueIsReplacedWithANotification) {
    defaults.setString("pellora.desktop.locale", "en_US");
    EXPECT_TRUE(setDesktopLocale("en", defaults));
    EXPECT_EQ(defaults.stringForKey("pellora.desktop.locale"), "en");
    EXPECT_EQ(notifications, 1);
}

// Record choice matches case exactly: "zh-hant" picks zh, not zh-HK, and anything unrecognised,
// including "" and "e", picks English.
TEST(DesktopLanguage, TextRecordChoice) {
    const std::pair<const char*, const char*> cases[] = {
        {"zh-TW", "zh-HK"}, {"zh-Hant", "zh-HK"}, {"zh-HK", "zh-HK"}, {"zh", "zh"},
        {"zh-hant", "zh"},  {"pt-BR", "pt"},      {"de", "de"},       {"it", "en"},
        {"", "en"},         {"e", "en"}};
    for (const auto& [code, expected] : cases) {
        EXPECT_EQ(kDesktopLanguages[textRecordIndex(code)], expected) << code;
    }
}
