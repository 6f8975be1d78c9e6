/*
 * Opens URLs in the default handler for their scheme, logging any failure, and hands file reveals
 * to FileManagerReveal.
 */
#include "platform/linux/glib/GioWorkspace.h"

#include <gio/gio.h>

#include "base/Log.h"
#include "platform/linux/dbus/FileManagerReveal.h"

namespace pellora {

bool GioWorkspace::openURL(const std::string& url) {
    GError* error = nullptr;
    const bool opened = g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error);
    // The error is logged and freed here; callers learn of failure only from the returned flag.
    if (error) {
        logLine("[shell] Could not open " + url + ": " + error->message);
        g_error_free(error);
    }
    return opened;
}

void GioWorkspace::revealFile(const std::string& path) { FileManagerReveal::start(path); }

}  // namespace pellora
