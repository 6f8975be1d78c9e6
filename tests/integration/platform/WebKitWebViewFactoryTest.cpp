#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "finalizer/UninstallFinalization.h"
#include "platform/linux/webkit/WebKitWebViewFactory.h"

using namespace pellora;

TEST(WebKitWebViewFactory, KeepsWebsiteDataAndCacheWhereAnUninstallRemovesThem) {
    const auto directories = WebKitWebViewFactory::standardDirectories("/Applications/Pellora.app");
    const auto removedWith = [&](const std::filesystem::path& directory, bool deleteData) {
        const auto paths = UninstallFinalization::desktopPaths(XdgPlaces::current(), deleteData);
        // Removing a folder removes what lies inside it.
        return std::any_of(paths.begin(), paths.end(), [&](const std::filesystem::path& removed) {
            const auto inside = directory.lexically_relative(removed);
            return !inside.empty() && *inside.begin() != "..";
        });
    };
    // The cache goes with every uninstall; website data (logins, storage) only with the data.
    EXPECT_TRUE(removedWith(directories.cache, false)) << directories.cache;
    EXPECT_FALSE(removedWith(directories.websiteData, false)) << directories.websiteData;
    EXPECT_TRUE(removedWith(directories.websiteData, true)) << directories.websiteData;
}
