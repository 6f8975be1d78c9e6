/*
 * Checks how RecoveryTexts resolves a text key against a JSON file of per-language tables: the
 * requested language first, then the English table, then a built-in text, and otherwise no value.
 * Each test writes its file through the fixture, which gives the test a path of its own and
 * deletes the file afterwards. Files that cannot be read or decoded behave as though they held no
 * entries. The bundled resource must cover every key in every listed language.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/Uuid.h"
#include "texts/RecoveryTexts.h"

using namespace pellora;

namespace {

class RecoveryTextsTest : public ::testing::Test {
protected:
    std::filesystem::path write(const std::string& content) {
        // The ofstream truncates the file on each call, and the temporary stream closes at the end
        // of the statement, so the content is on disk before the path reaches the constructor that
        // reads it.
        std::ofstream(file_) << content;
        return file_;
    }
    // remove returns false rather than failing when the test never wrote the file.
    ~RecoveryTextsTest() override { std::filesystem::remove(file_); }
    // A random name per fixture keeps tests that run in parallel from sharing one file.
    std::filesystem::path file_ =
        std::filesystem::temp_directory_path() / ("connection-recovery-" + makeUuidString() + ".json");
};

}  // namespace

TEST_F(RecoveryTextsTest, LanguageThenEnglishThenBuiltInThenNothing) {
    RecoveryTexts texts(write(R"({"de": {"title": "Keine Verbindung"},
                                  "en": {"title": "No connection", "incompat": "Update needed"}})"));
    EXPECT_EQ(texts.lookup("title", "de"), "Keine Verbindung");
    EXPECT_EQ(texts.lookup("incompat", "de"), "Update needed");  // missing in German: English entry
    EXPECT_EQ(texts.lookup("retry", "de"), "Retry");              // missing everywhere: built-in
    EXPECT_EQ(texts.lookup("title", "ja"), "No connection");       // language absent from the file
    // This key is in neither the file nor the built-in texts, so the lookup yields no value.
    EXPECT_EQ(texts.lookup("secureConnection", "de"), std::nullopt);
}

TEST_F(RecoveryTextsTest, MissingOrUndecodableFilesCountAsEmpty) {
    const char* broken[] = {
        "",
        "not json",
        R"(["en"])",
        R"({"en": "flat"})",
        R"({"en": {"title": 7}})",           // one bad value spoils the file
        R"({"en": {"title": "ok"}, "de": 3})",
    };
    for (const char* content : broken) {
        RecoveryTexts texts(write(content));
        // Every broken document falls back to the built-in title, and incompat, which has no
        // built-in text, yields nothing. This shows that no entry survives from the partly valid
        // documents.
        EXPECT_EQ(texts.lookup("title", "en"), "Temporarily unable to connect to Pellora") << content;
        EXPECT_EQ(texts.lookup("incompat", "en"), std::nullopt) << content;
    }
    RecoveryTexts missing(std::filesystem::path("/nonexistent/connection-recovery.json"));
    EXPECT_EQ(missing.lookup("local", "en"), "Unable to connect to Pellora on this computer. Please retry.");
    RecoveryTexts absent(std::nullopt);
    EXPECT_EQ(absent.lookup("remote", "fr"), "Unable to connect to the current Pellora. Please retry.");
}

TEST_F(RecoveryTextsTest, TheBundledResourceHasEveryKeyInEveryLanguage) {
    // ASSERT_TRUE stops at the first missing key, naming the language and key in the message.
    RecoveryTexts texts(std::filesystem::path(PELLORA_SOURCE_DIR) / "resources/connection-recovery.json");
    for (const char* language : {"en", "zh", "zh-HK", "ja", "ko", "de", "fr", "es", "pt"}) {
        for (const char* key : {"title", "local", "remote", "incompat", "secureConnection", "retry", "retrying"}) {
            auto text = texts.lookup(key, language);
            ASSERT_TRUE(text.has_value()) << language << " " << key;
            EXPECT_FALSE(text->empty()) << language << " " << key;
        }
    }
}
