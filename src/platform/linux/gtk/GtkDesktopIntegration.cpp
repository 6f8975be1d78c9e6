/*
 * Names the program and its class before GTK opens the display, points the default icon theme at
 * the bundle's icons directory and sets the default window icon name. It then hands a copy of the
 * launcher installer to a work queue so installing runs away from the caller. nameProgram must run
 * before the toolkit starts; the constructor needs it started.
 */
#include "platform/linux/gtk/GtkDesktopIntegration.h"

#include <gtk/gtk.h>

#include <exception>
#include <string>

#include "base/Log.h"

namespace pellora {

namespace {

std::filesystem::path bundleIcons(const BundleInfo& bundle) { return bundle.resourcesPath() / "icons"; }

}  // namespace

void GtkDesktopIntegration::nameProgram() {
    // The launcher entry's StartupWMClass and the Wayland application id both match the
    // desktop file's name.
    g_set_prgname(DesktopEntryInstaller::kDesktopId);
    gdk_set_program_class(DesktopEntryInstaller::kDesktopId);
}

GtkDesktopIntegration::GtkDesktopIntegration(const BundleInfo& bundle, const XdgPlaces& places)
    : iconThemePath_(places.path(XdgPlace::icons)),
      installer_(bundle.executablePath(), bundleIcons(bundle), places.path(XdgPlace::applications), iconThemePath_) {
    // Appending the bundle's icons lets the default icon name resolve before the launcher icons
    // reach the XDG icon directory.
    gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), bundleIcons(bundle).c_str());
    gtk_window_set_default_icon_name(DesktopEntryInstaller::kDesktopId);
}

void GtkDesktopIntegration::installLauncherEntry(WorkQueue& queue) const {
    try {
        // The installer is captured by value, so the queued work holds its own copy; only an
        // exception thrown by dispatch itself is caught and logged here, and the empty completion
        // does nothing.
        queue.dispatch(
            [installer = installer_](WorkContext&) {
                for (const auto& path : installer.install()) logLine("[shell] Launcher file written: " + path.string());
            },
            [] {});
    } catch (const std::exception& error) {
        logLine(std::string("[shell] The launcher entry is not kept up to date: ") + error.what());
    }
}

std::filesystem::path GtkDesktopIntegration::iconThemePath() const { return iconThemePath_; }

}  // namespace pellora
