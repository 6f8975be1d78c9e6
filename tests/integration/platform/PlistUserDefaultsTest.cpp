/*
 * Checks that PlistUserDefaults keeps values on disk, reading through a fresh instance on the same
 * file as the test of what was written. It covers the default file under a temporary home, writes
 * delayed by setStringWritingLater, recovery from unreadable files, removePersistentDomain, and
 * synchronize reporting a location it cannot write to.
 */
#include "platform/linux/store/PlistUserDefaults.h"

#include <gtest/gtest.h>

#include <fstream>

#include "integration/platform/TempHome.h"

namespace pellora {
namespace {

TEST(PlistUserDefaultsTest, ValuesSurviveAReloadFromDisk) {
    // The default constructor places its file under this home, as the next check expects.
    testing::TempHome home;
    // Zero bytes at both ends check that data round-trips as bytes, not as a C string.
    const UserDefaults::Data bytes{0x00, 0xff, 0x10, 0x00};
    {
        PlistUserDefaults defaults;
        EXPECT_EQ(defaults.file(),
                  home.path() / ".config/pellora/com.pellora.shell.plist");
        defaults.setBool("pellora.update.resumeLocalEngine", true);
        // Non-ASCII text checks that the encoding survives the file.
        defaults.setString("pellora.desktop.locale", "zh-Hans \u00e9");
        defaults.setData("pellora.engineConnections.v1", bytes);
        defaults.setString("gone", "x");
        // Removing a key must reach the file too, not only memory.
        defaults.removeObject("gone");
        // No synchronize(): every change is already on disk.
    }
    // Built after the first instance is gone, so it sees only what reached the file.
    PlistUserDefaults reloaded;
    EXPECT_EQ(reloaded.boolForKey("pellora.update.resumeLocalEngine"), true);
    EXPECT_EQ(reloaded.stringForKey("pellora.desktop.locale"), "zh-Hans \u00e9");
    EXPECT_EQ(reloaded.dataForKey("pellora.engineConnections.v1"), bytes);
    EXPECT_EQ(reloaded.stringForKey("gone"), std::nullopt);
    // A getter of another type answers absent.
    EXPECT_EQ(reloaded.stringForKey("pellora.update.resumeLocalEngine"), std::nullopt);
    EXPECT_EQ(reloaded.boolForKey("pellora.desktop.locale"), std::nullopt);
    EXPECT_EQ(reloaded.dataForKey("pellora.desktop.locale"), std::nullopt);
}

TEST(PlistUserDefaultsTest, ValuesWrittenLaterReadBackAtOnceAndNeverUndoANewerWrite) {
    testing::TempDir dir;
    const auto file = dir.path() / "prefs.plist";
    {
        PlistUserDefaults defaults(file);
        // Three delayed writes in a row; the getter answers with the last one at once.
        for (const char* locale : {"de", "fr", "ja"}) defaults.setStringWritingLater("locale", locale);
        EXPECT_EQ(defaults.stringForKey("locale"), "ja");
        // An immediate write also carries the pending delayed value, as the next line checks from
        // a second instance.
        defaults.setBool("written", true);  // written at once, with everything set before it
        EXPECT_EQ(PlistUserDefaults(file).stringForKey("locale"), "ja");
        // Still pending when the block closes; the reload below expects it on disk.
        defaults.setStringWritingLater("locale", "ko");
    }  // the last value still on its way is written before the defaults go
    PlistUserDefaults reloaded(file);
    EXPECT_EQ(reloaded.stringForKey("locale"), "ko");
    EXPECT_EQ(reloaded.boolForKey("written"), true);
}

TEST(PlistUserDefaultsTest, UnreadableFilesStartEmptyAndAreReplacedOnWrite) {
    // An empty file, non-plist text, truncated XML, an array where a dict belongs, and a binary
    // blob given an explicit length so its zero byte is kept.
    const std::vector<std::string> contents = {
        "",
        "not a property list at all",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key>",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>x</string></array></plist>",
        std::string("bplist00\xff\xff\xff\xff\x00\x01", 14),
    };
    for (const auto& content : contents) {
        testing::TempDir dir;
        const auto file = dir.path() / "prefs.plist";
        // Binary mode writes the bytes unchanged.
        std::ofstream(file, std::ios::binary) << content;
        PlistUserDefaults defaults(file);
        EXPECT_EQ(defaults.stringForKey("a"), std::nullopt) << content;
        // The first write replaces the unreadable file with a readable one.
        defaults.setString("a", "b");
        EXPECT_EQ(PlistUserDefaults(file).stringForKey("a"), "b") << content;
    }
}

TEST(PlistUserDefaultsTest, RemovePersistentDomainDeletesFileAndKeys) {
    testing::TempDir dir;
    const auto file = dir.path() / "prefs.plist";
    PlistUserDefaults defaults(file);
    defaults.setBool("k", false);
    ASSERT_TRUE(std::filesystem::exists(file));
    // Expected to delete the file and clear the values held in memory.
    defaults.removePersistentDomain();
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(defaults.boolForKey("k"), std::nullopt);
    // A fresh instance finds nothing either.
    EXPECT_EQ(PlistUserDefaults(file).boolForKey("k"), std::nullopt);
}

TEST(PlistUserDefaultsTest, SynchronizeReportsAnUnwritableLocation) {
    testing::TempDir dir;
    const auto blocker = dir.path() / "file";
    std::ofstream(blocker) << "x";
    // The parent path is a regular file, so nothing can ever be written at this location.
    PlistUserDefaults defaults(blocker / "prefs.plist");  // parent is a regular file
    EXPECT_FALSE(defaults.synchronize());
    // A failed synchronize does not stop values being set and read back in memory.
    defaults.setString("still", "in memory");
    EXPECT_EQ(defaults.stringForKey("still"), "in memory");
}

}  // namespace
}  // namespace pellora
