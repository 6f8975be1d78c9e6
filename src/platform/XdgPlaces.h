// Where Pellora keeps its per-user files on Linux: one table of places, each inside an XDG
// base directory. Each variable counts only when it holds an absolute path; unset, empty or
// relative, its default under the home directory is used. Both programs (the application
// and the finalizer) read their places here. Immutable once made; any thread.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace pellora {

enum class XdgPlace {
    preferences,         // the preferences property list's folder
    applicationSupport,  // browser profiles, the browser bridge's key files
    logs,                // the finalizer's uninstall.log
    webKitData,          // Engine windows' website data
    caches,              // Engine windows' cache
    autostart,           // the desktop's login items
    applications,        // the launcher's desktop entries
    icons,               // the icon themes (hicolor) of the launcher entry and status item
};

class XdgPlaces {
public:
    using Environment = std::map<std::string, std::string>;

    static constexpr const char* kPreferencesFileName = "com.pellora.shell.plist";

    // Reads HOME and the XDG variables from `environment`.
    explicit XdgPlaces(const Environment& environment);
    // The places of this process's environment.
    static XdgPlaces current();

    const std::filesystem::path& home() const { return home_; }
    std::filesystem::path path(XdgPlace place) const;
    std::filesystem::path preferencesFile() const { return path(XdgPlace::preferences) / kPreferencesFileName; }

private:
    std::filesystem::path home_;
    Environment environment_;
};

}  // namespace pellora
