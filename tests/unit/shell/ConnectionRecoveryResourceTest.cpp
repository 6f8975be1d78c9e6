/*
 * Reads the recovery texts from the source tree's JSON and checks there is exactly one entry per
 * desktop language. Each entry must have exactly the seven keys with no empty text, and the
 * English wording of five of them is pinned.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "base/Json.h"
#include "texts/DesktopLanguage.h"

using namespace pellora;

// The recovery view reads this file by desktop language; a missing language or key would
// silently fall back to English or to "Could not connect".
TEST(ConnectionRecoveryResource, EveryLanguageHasEveryKeyAndEnglishIsExact) {
    std::ifstream file(std::string(PELLORA_SOURCE_DIR) + "/resources/connection-recovery.json");
    ASSERT_TRUE(file);
    Json json = Json::parse(std::string(std::istreambuf_iterator<char>(file), {}));
    const char* keys[] = {"title", "local", "remote", "incompat", "secureConnection", "retry", "retrying"};
    // Together with looking up every listed language, an equal count means no language is missing
    // or extra.
    EXPECT_EQ(json.size(), kDesktopLanguageCount);
    for (auto language : kDesktopLanguages) {
        const Json& texts = json.at(std::string(language));
        // A size equal to the key list, with every key present, rules out extra keys.
        EXPECT_EQ(texts.size(), std::size(keys)) << language;
        for (const char* key : keys) {
            ASSERT_TRUE(texts.contains(key)) << language << " " << key;
            EXPECT_FALSE(texts[key].get<std::string>().empty()) << language << " " << key;
        }
    }
    const Json& english = json["en"];
    EXPECT_EQ(english["title"], "Temporarily unable to connect to Pellora");
    EXPECT_EQ(english["local"], "Unable to connect to Pellora on this computer. Please retry.");
    EXPECT_EQ(english["remote"], "Unable to connect to the current Pellora. Please retry.");
    EXPECT_EQ(english["retry"], "Retry");
    EXPECT_EQ(english["retrying"], "Reconnecting");
}
