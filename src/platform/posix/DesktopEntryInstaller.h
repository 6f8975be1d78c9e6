// Keeps Pellora in the desktop's application launcher: a desktop entry in the launcher's
// folder ($XDG_DATA_HOME/applications) that starts the running bundle's executable, and the
// application's icons, copied from the bundle into the hicolor theme of the icon folder
// ($XDG_DATA_HOME/icons). A file is rewritten only when its bytes would change, and then
// atomically. Blocking file work: the application runs install() on a worker at launch.
// A plain value; any thread.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace pellora {

class DesktopEntryInstaller {
public:
    // The desktop file id, the icon name and the windows' WM class.
    static constexpr const char* kDesktopId = "com.pellora.shell";
    // The status item's themed icon.
    static constexpr const char* kSymbolicIconName = "com.pellora.shell-symbolic";
    static constexpr std::array<int, 7> kIconSizes = {16, 24, 32, 48, 64, 128, 256};

    // `executable`: the running bundle's executable; `bundleIcons`: the bundle's icon theme
    // root (Contents/Resources/icons); `applications` and `icons`: the XDG places
    // (XdgPlace::applications and XdgPlace::icons).
    DesktopEntryInstaller(std::filesystem::path executable, std::filesystem::path bundleIcons,
                          std::filesystem::path applications, std::filesystem::path icons);

    std::filesystem::path entryPath() const;
    std::string entryText() const;
    // Every file install() writes: the entry, then the icons. The uninstall removes these.
    std::vector<std::filesystem::path> installedFiles() const;
    // Writes what is missing or differs; a source icon that is missing is skipped. Logs
    // each file it could not write and returns the paths it wrote.
    std::vector<std::filesystem::path> install() const;

private:
    // Icon paths relative to a hicolor theme root, the same in the bundle and installed.
    static std::vector<std::filesystem::path> iconFiles();

    std::filesystem::path executable_;
    std::filesystem::path bundleIcons_;
    std::filesystem::path applications_;
    std::filesystem::path installedHicolor_;
};

}  // namespace pellora
