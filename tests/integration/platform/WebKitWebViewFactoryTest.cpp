#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "finalizer/UninstallFinalization.h"
#include "platform/linux/webkit/WebKitWebViewFactory.h"

using namespace pellora;

TEST(WebKitWebViewFactory, KeepsWebsiteDataAndCacheWhereAnUninstallRemovesThem) {
    const char* home = std::getenv("HOME");
    ASSERT_TRUE(home && *home);
    const auto directories = WebKitWebViewFactory::standardDirectories("/Applications/Pellora.app");
    const auto removedWith = [&](const std::filesystem::path& directory, bool deleteData) {
        const auto paths = UninstallFinalization::desktopPaths(deleteData);
        const auto relative = directory.lexically_relative(home).string();
        return std::find(paths.begin(), paths.end(), relative) != paths.end();
    };
    // The cache goes with every uninstall; website data (logins, storage) only with the data.
    EXPECT_TRUE(removedWith(directories.cache, false)) << directories.cache;
    EXPECT_FALSE(removedWith(directories.websiteData, false)) << directories.websiteData;
    EXPECT_TRUE(removedWith(directories.websiteData, true)) << directories.websiteData;
}
