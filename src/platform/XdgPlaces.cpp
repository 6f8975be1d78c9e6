/*
 * Resolves each XdgPlace to a directory by finding its row in a fixed table. A row uses its XDG
 * variable when that variable holds an absolute path, and otherwise its default under the home
 * directory; in both cases the row's own subfolder is appended. The home directory comes from HOME
 * when it is set and non-empty, then from the password database, then the root. current() copies
 * only the listed variables, so later changes to the process environment do not move the places.
 */
#include "platform/XdgPlaces.h"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cstdlib>

namespace pellora {

namespace {

// One place: the variable that may override its base, the base used otherwise (relative to home),
// and the subfolder appended to either base.
struct PlaceRow {
    XdgPlace place;
    const char* variable;
    const char* defaultInHome;
    const char* inside;
};

constexpr std::array<PlaceRow, 8> kPlaces{{
    {XdgPlace::preferences, "XDG_CONFIG_HOME", ".config", "pellora"},
    {XdgPlace::applicationSupport, "XDG_DATA_HOME", ".local/share", "pellora"},
    {XdgPlace::logs, "XDG_STATE_HOME", ".local/state", "pellora"},
    {XdgPlace::webKitData, "XDG_DATA_HOME", ".local/share", "pellora/webkit"},
    {XdgPlace::caches, "XDG_CACHE_HOME", ".cache", "pellora"},
    {XdgPlace::autostart, "XDG_CONFIG_HOME", ".config", "autostart"},
    {XdgPlace::applications, "XDG_DATA_HOME", ".local/share", "applications"},
    {XdgPlace::icons, "XDG_DATA_HOME", ".local/share", "icons"},
}};

// Only these names are copied by current(); a place whose variable were missing here would always
// fall back to its home default.
constexpr std::array<const char*, 5> kVariables{"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME",
                                                "XDG_CACHE_HOME"};

std::filesystem::path homeFrom(const XdgPlaces::Environment& environment) {
    if (auto home = environment.find("HOME"); home != environment.end() && !home->second.empty()) {
        return home->second;
    }
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return "/";
}

}  // namespace

XdgPlaces::XdgPlaces(const Environment& environment) : home_(homeFrom(environment)), environment_(environment) {}

XdgPlaces XdgPlaces::current() {
    Environment environment;
    for (const char* name : kVariables) {
        if (const char* value = std::getenv(name)) environment[name] = value;
    }
    return XdgPlaces(environment);
}

std::filesystem::path XdgPlaces::path(XdgPlace place) const {
    for (const auto& row : kPlaces) {
        if (row.place != place) continue;
        const auto value = environment_.find(row.variable);
        // A relative base directory is invalid and must be ignored.
        const bool usable = value != environment_.end() && std::filesystem::path(value->second).is_absolute();
        // Example: with XDG_DATA_HOME unset and home /home/a, webKitData gives
        // /home/a/.local/share/pellora/webkit; with it set to /data, it gives
        // /data/pellora/webkit. An empty value is not absolute, so it also falls back.
        return (usable ? std::filesystem::path(value->second) : home_ / row.defaultInHome) / row.inside;
    }
    return {};
}

}  // namespace pellora
