#include "platform/linux/dbus/FileManagerReveal.h"

#include <gio/gio.h>

#include <memory>

#include "base/Log.h"

namespace pellora {

namespace {

struct Reveal {
    std::string path;
};

void folderOpened(GObject*, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri_finish(result, &error)) return;
    logLine(std::string("[browser] Could not open the download's folder: ") + error->message);
    g_error_free(error);
}

void openContainingFolder(const std::string& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    GFile* folder = g_file_get_parent(file);
    gchar* uri = g_file_get_uri(folder ? folder : file);
    g_app_info_launch_default_for_uri_async(uri, nullptr, nullptr, folderOpened, nullptr);
    g_free(uri);
    if (folder) g_object_unref(folder);
    g_object_unref(file);
}

void shown(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Reveal> reveal(static_cast<Reveal*>(data));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply) return g_variant_unref(reply);
    g_error_free(error);
    openContainingFolder(reveal->path);
}

void busReady(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Reveal> reveal(static_cast<Reveal*>(data));
    GDBusConnection* bus = g_bus_get_finish(result, nullptr);
    if (!bus) return openContainingFolder(reveal->path);
    GFile* file = g_file_new_for_path(reveal->path.c_str());
    gchar* uri = g_file_get_uri(file);
    const gchar* uris[] = {uri, nullptr};
    // A file manager that is installed but not running is started by the bus; where none
    // provides the name, the bus answers with an error at once.
    g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                           "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, shown, reveal.release());
    g_free(uri);
    g_object_unref(file);
    g_object_unref(bus);
}

}  // namespace

void FileManagerReveal::start(const std::string& path) {
    // Connecting may take a round trip to the bus (none exists yet without a status item).
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, busReady, new Reveal{path});
}

}  // namespace pellora
