// How Pellora shows on the desktop: the name and WM class its windows carry, the icon they
// show, and the launcher entry with its icons, kept by DesktopEntryInstaller on a worker so
// that the first window never waits for it. Main thread; owned by main().
#pragma once

#include <filesystem>

#include "platform/BundleInfo.h"
#include "platform/WorkQueue.h"
#include "platform/XdgPlaces.h"
#include "platform/posix/DesktopEntryInstaller.h"

namespace pellora {

class GtkDesktopIntegration {
public:
    // Before the toolkit starts: it reads the program's name and class when it opens the
    // display.
    static void nameProgram();

    // After the toolkit started: every window's icon, found in the bundle until installed.
    GtkDesktopIntegration(const BundleInfo& bundle, const XdgPlaces& places);

    // Keeps the launcher entry and icons on `queue`, logging what it wrote.
    void installLauncherEntry(WorkQueue& queue) const;
    // Where the icons are installed: the status item's icon theme path.
    std::filesystem::path iconThemePath() const;
    // The launcher entry's installer (its files are removed at uninstall).
    const DesktopEntryInstaller& launcherEntry() const { return installer_; }

private:
    std::filesystem::path iconThemePath_;
    DesktopEntryInstaller installer_;
};

}  // namespace pellora
