/*
 * Checks how XdgPlaces maps each XdgPlace to a directory from an environment it is handed. An
 * absolute XDG base variable wins, while an unset, empty or relative value falls back to the
 * default under HOME. An empty HOME still yields an absolute home.
 */
#include "platform/XdgPlaces.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace pellora;

TEST(XdgPlaces, EachPlaceInItsBaseDirectoryOrItsDefault) {
    struct Row {
        XdgPlace place;
        const char* variable;
        std::string defaultPath;  // under HOME=/home/u
        std::string setPath;      // with the variable set to /x
    };
    const std::vector<Row> rows{
        {XdgPlace::preferences, "XDG_CONFIG_HOME", "/home/u/.config/pellora", "/x/pellora"},
        {XdgPlace::applicationSupport, "XDG_DATA_HOME", "/home/u/.local/share/pellora", "/x/pellora"},
        {XdgPlace::logs, "XDG_STATE_HOME", "/home/u/.local/state/pellora", "/x/pellora"},
        {XdgPlace::webKitData, "XDG_DATA_HOME", "/home/u/.local/share/pellora/webkit", "/x/pellora/webkit"},
        {XdgPlace::caches, "XDG_CACHE_HOME", "/home/u/.cache/pellora", "/x/pellora"},
        {XdgPlace::autostart, "XDG_CONFIG_HOME", "/home/u/.config/autostart", "/x/autostart"},
        {XdgPlace::applications, "XDG_DATA_HOME", "/home/u/.local/share/applications", "/x/applications"},
        {XdgPlace::icons, "XDG_DATA_HOME", "/home/u/.local/share/icons", "/x/icons"},
        {XdgPlace::applications, "XDG_DATA_HOME", "/home/u/.local/share/applications", "/x/applications"},
        {XdgPlace::icons, "XDG_DATA_HOME", "/home/u/.local/share/icons", "/x/icons"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.variable + std::string(" → ") + row.defaultPath);
        EXPECT_EQ(XdgPlaces({{"HOME", "/home/u"}}).path(row.place), row.defaultPath);
        // Each row is read twice: once with only HOME set, once with its variable set to /x.
        EXPECT_EQ(XdgPlaces({{"HOME", "/home/u"}, {row.variable, "/x"}}).path(row.place), row.setPath);
        // Empty or relative values are not base directories: the default holds.
        for (const char* ignored : {"", "relative/dir", "./x", "~/x"}) {
            // A leading tilde is not expanded, so "~/x" is relative like the others.
            EXPECT_EQ(XdgPlaces({{"HOME", "/home/u"}, {row.variable, ignored}}).path(row.place), row.defaultPath)
                << '"' << ignored << '"';
        }
    }
    // preferencesFile lies inside the preferences place, here under XDG_CONFIG_HOME=/k.
    EXPECT_EQ(XdgPlaces({{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/k"}}).preferencesFile(),
              "/k/pellora/com.pellora.shell.plist");
}

TEST(XdgPlaces, WithoutHomeTheAccountsHomeDirectoryIsTheBase) {
    // HOME is present but empty, and an empty value is not used as the base.
    const XdgPlaces places({{"HOME", ""}});
    EXPECT_TRUE(places.home().is_absolute());
    EXPECT_EQ(places.path(XdgPlace::caches), places.home() / ".cache/pellora");
}
