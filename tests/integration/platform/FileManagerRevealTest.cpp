// Showing a file in the file manager: what a file manager on the session bus is asked.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "integration/platform/GtkTestEnvironment.h"
#include "integration/platform/TempHome.h"
#include "platform/linux/dbus/FileManagerReveal.h"

using namespace pellora;
using pellora::testing::iterateUntil;
using pellora::testing::TempDir;

namespace {

// The fake serves one interface: ShowItems takes an array of URI strings and a startup id string,
// and returns nothing.
constexpr char kInterface[] = R"(<node><interface name="org.freedesktop.FileManager1">
  <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
</interface></node>)";

// A file manager on a connection of its own to the session bus, recording what it is shown.
class RecordingFileManager {
public:
    // Any failed step returns early with owned_ still false, so running() reports false and the
    // test skips.
    RecordingFileManager() {
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!address) return;
        // A new connection of its own, so closing it in the destructor drops the registered object
        // and the owned name.
        connection_ = g_dbus_connection_new_for_address_sync(
            address,
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        g_free(address);
        if (!connection_) return;
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
        // The vtable is static because the registration keeps its pointer; `this` is the user
        // data, so the object must not move while it is registered.
        static const GDBusInterfaceVTable vtable{methodCalled, nullptr, nullptr, {}};
        g_dbus_connection_register_object(connection_, "/org/freedesktop/FileManager1", node->interfaces[0], &vtable,
                                          this, nullptr, nullptr);
        g_dbus_node_info_unref(node);
        // The object is registered before the name is requested, so a call sent as soon as the
        // name is owned finds its handler.
        GVariant* reply = g_dbus_connection_call_sync(
            connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.freedesktop.FileManager1", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (!reply) return;
        guint32 result = 0;
        g_variant_get(reply, "(u)", &result);
        g_variant_unref(reply);
        owned_ = result == 1;  // primary owner
    }
    ~RecordingFileManager() {
        if (connection_) g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_clear_object(&connection_);
    }

    bool running() const { return owned_; }
    std::vector<std::vector<std::string>> shown;

private:
    // The interface has one method, ShowItems.
    static void methodCalled(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<RecordingFileManager*>(data);
        GVariantIter* uris = nullptr;
        const gchar* startupId = nullptr;
        // The startup id is borrowed with &s and left unused; each URI is copied into a
        // std::string before the iterator is freed.
        g_variant_get(parameters, "(as&s)", &uris, &startupId);
        std::vector<std::string> items;
        const gchar* uri = nullptr;
        while (g_variant_iter_next(uris, "&s", &uri)) items.push_back(uri);
        g_variant_iter_free(uris);
        self->shown.push_back(items);
        // A null value answers with an empty reply, matching a method with no out arguments.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    GDBusConnection* connection_ = nullptr;
    bool owned_ = false;
};

TEST(FileManagerRevealTest, TheFileManagerIsAskedToShowTheFile) {
    RecordingFileManager fileManager;
    if (!fileManager.running()) GTEST_SKIP() << "needs a session bus (run under dbus-run-session)";
    TempDir directory;
    // The space in the name must be escaped in the URI; the expected value comes from
    // g_filename_to_uri, so both sides escape alike.
    const auto file = directory.path() / "report 1.pdf";

    FileManagerReveal::start(file.string());

    // Pumping the GLib context runs both the outgoing call and the fake's handler on this thread.
    ASSERT_TRUE(iterateUntil([&] { return !fileManager.shown.empty(); }));
    gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
    // Exactly one ShowItems call carrying exactly one URI, the file's own.
    EXPECT_EQ(fileManager.shown, (std::vector<std::vector<std::string>>{{uri}}));
    g_free(uri);
}

}  // namespace
