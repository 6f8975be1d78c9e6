/*
 * Builds throwaway bundles (an empty executable under Contents/MacOS, a Contents/Resources folder
 * and an optional Info.plist) and checks what LinuxBundleInfo derives from the executable path. It
 * checks the bundle and executable paths, reading string values from Info.plist, and resolving
 * resource files. Values that are not strings, and plists that are missing or malformed, are
 * expected to give absent values. Resource lookups are expected to return only existing regular
 * files inside Resources.
 */
#include "platform/linux/store/LinuxBundleInfo.h"

#include <gtest/gtest.h>

#include <fstream>

#include "integration/platform/TempHome.h"

namespace pellora {
namespace {

class LinuxBundleInfoTest : public ::testing::Test {
protected:
    // nullopt writes no Info.plist at all, while an empty string writes an empty file; the return
    // value is the bundle root two levels above Contents/MacOS.
    std::filesystem::path makeBundle(const std::optional<std::string>& infoPlist) {
        const auto bundle = dir_.path() / "Pellora.app";
        std::filesystem::create_directories(bundle / "Contents/MacOS");
        std::filesystem::create_directories(bundle / "Contents/Resources");
        // An empty file is enough, since LinuxBundleInfo is only handed its path.
        std::ofstream(bundle / "Contents/MacOS/Pellora") << "";
        if (infoPlist) std::ofstream(bundle / "Contents/Info.plist") << *infoPlist;
        return bundle;
    }
    // A fixture member, so every bundle lives in a directory that outlasts the test body.
    testing::TempDir dir_;
};

TEST_F(LinuxBundleInfoTest, ReadsStringsOnlyFromAWellFormedInfoPlist) {
    // The version string holds quotes and a backslash and must come back verbatim; an integer
    // value and an empty string check type and emptiness separately.
    const auto bundle = makeBundle(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>CFBundleIdentifier</key><string>com.pellora.shell</string>
<key>CFBundleShortVersionString</key><string>1.2 "beta" \ x</string>
<key>PelloraProductVersion</key><integer>7</integer>
<key>Empty</key><string></string>
</dict></plist>)");
    // Built from the executable path; the bundle root Pellora.app is expected two directories up.
    LinuxBundleInfo info(bundle / "Contents/MacOS/Pellora");
    EXPECT_EQ(info.bundlePath(), bundle);
    EXPECT_EQ(info.executablePath(), bundle / "Contents/MacOS/Pellora");
    EXPECT_EQ(info.infoString("CFBundleIdentifier"), "com.pellora.shell");
    EXPECT_EQ(info.infoString("CFBundleShortVersionString"), "1.2 \"beta\" \\ x");
    EXPECT_EQ(info.infoString("PelloraProductVersion"), std::nullopt);  // not a string
    EXPECT_EQ(info.infoString("Empty"), "");
    EXPECT_EQ(info.infoString("Missing"), std::nullopt);
}

TEST_F(LinuxBundleInfoTest, MissingOrMalformedInfoPlistGivesAbsentValues) {
    // The cases are: no file, an empty file, non-XML text, a dict cut off mid-key, and a plist
    // whose top level is a string rather than a dict.
    const std::vector<std::optional<std::string>> cases = {
        std::nullopt, "", "garbage", "<plist><dict><key>CFBundleIdentifier</key>",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><string>top-level string</string></plist>"};
    for (const auto& content : cases) {
        testing::TempDir dir;
        const auto bundle = makeBundle(content);
        LinuxBundleInfo info(bundle / "Contents/MacOS/Pellora");
        EXPECT_EQ(info.infoString("CFBundleIdentifier"), std::nullopt) << content.value_or("<none>");
        // Every case reuses the same bundle path under dir_, so removing it keeps one case's files
        // from carrying into the next.
        std::filesystem::remove_all(bundle);
    }
}

TEST_F(LinuxBundleInfoTest, ResourcePathNeedsAnExistingFileInsideResources) {
    const auto bundle = makeBundle(std::nullopt);
    // Three decoys: a real resource, a file outside Resources, and a directory inside Resources
    // carrying a resource-like name.
    std::ofstream(bundle / "Contents/Resources/splash.html") << "<p>";
    std::ofstream(bundle / "Contents/secret.json") << "{}";
    std::filesystem::create_directories(bundle / "Contents/Resources/folder.json");
    LinuxBundleInfo info(bundle / "Contents/MacOS/Pellora");
    EXPECT_EQ(info.resourcesPath(), bundle / "Contents/Resources");
    EXPECT_EQ(info.resourcePath("splash", "html"), bundle / "Contents/Resources/splash.html");
    EXPECT_EQ(info.resourcePath("connection-recovery", "json"), std::nullopt);
    // The target exists, but the "../" leads out of Resources, so the lookup is refused.
    EXPECT_EQ(info.resourcePath("../secret", "json"), std::nullopt);
    // A directory is not a resource even when its name matches.
    EXPECT_EQ(info.resourcePath("folder", "json"), std::nullopt);
}

TEST(LinuxBundleInfoCurrentTest, FindsTheRunningExecutable) {
    LinuxBundleInfo info;
    // /proc/self/exe is a link to the running binary, so the paths are compared by file identity,
    // not as strings.
    EXPECT_TRUE(std::filesystem::equivalent(info.executablePath(), "/proc/self/exe"));
}

}  // namespace
}  // namespace pellora
