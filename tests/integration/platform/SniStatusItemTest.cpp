// The status item on a message bus of the test's own: what a tray host reads of its icon,
// and what happens to the application when that bus goes away.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include "base/Log.h"
#include "integration/platform/GtkTestEnvironment.h"
#include "platform/linux/dbus/SniStatusBar.h"

using namespace pellora;
using pellora::testing::iterateUntil;

namespace {

const SniStatusItem::ThemedIcon kThemedIcon{"com.pellora.shell-symbolic", "/home/ada/.local/share/icons"};
const std::filesystem::path kTrayIcon = std::filesystem::path(PELLORA_BUNDLE_DIR) / "Contents/Resources/TrayIcon.png";

// A dbus-daemon of the test's own, so that closing it touches no other test.
class PrivateBus {
public:
    PrivateBus() {
        const char* argv[] = {"dbus-daemon", "--session", "--nofork", "--print-address=1", nullptr};
        int output = -1;
        if (!g_spawn_async_with_pipes(nullptr, const_cast<char**>(argv), nullptr,
                                      GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr,
                                      &pid_, nullptr, &output, nullptr, nullptr)) {
            return;
        }
        char c = 0;
        while (::read(output, &c, 1) == 1 && c != '\n') address_ += c;
        ::close(output);
    }
    ~PrivateBus() { stop(); }

    bool running() const { return pid_ > 0 && !address_.empty(); }

    // A new connection; `exitOnClose` as the session bus's shared connection has it.
    GDBusConnection* connect(bool exitOnClose) const {
        GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
            address_.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        if (connection) g_dbus_connection_set_exit_on_close(connection, exitOnClose);
        return connection;
    }

    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }

private:
    GPid pid_ = 0;
    std::string address_;
};

// Reads one property of the item as a tray host does, the loop turning meanwhile so that
// the item (on this thread) can answer.
GVariant* itemProperty(GDBusConnection* host, const char* item, const char* name) {
    GVariant* reply = nullptr;
    g_dbus_connection_call(
        host, item, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.kde.StatusNotifierItem", name), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
        5000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer out) {
            *static_cast<GVariant**>(out) = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        },
        &reply);
    iterateUntil([&] { return reply != nullptr; });
    if (!reply) return nullptr;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    g_variant_unref(reply);
    return value;
}

std::string stringProperty(GDBusConnection* host, const char* item, const char* name) {
    GVariant* value = itemProperty(host, item, name);
    if (!value) return "<no answer>";
    std::string text = g_variant_get_string(value, nullptr);
    g_variant_unref(value);
    return text;
}

struct Pixmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> argb;

    std::array<std::uint8_t, 4> at(int x, int y) const {
        const auto* pixel = argb.data() + (static_cast<std::size_t>(y) * width + x) * 4;
        return {pixel[0], pixel[1], pixel[2], pixel[3]};
    }
};

std::vector<Pixmap> pixmaps(GDBusConnection* host, const char* item) {
    std::vector<Pixmap> found;
    GVariant* value = itemProperty(host, item, "IconPixmap");
    if (!value) return found;
    GVariantIter iter;
    g_variant_iter_init(&iter, value);
    Pixmap pixmap;
    GVariant* bytes = nullptr;
    while (g_variant_iter_next(&iter, "(ii@ay)", &pixmap.width, &pixmap.height, &bytes)) {
        gsize size = 0;
        const auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &size, 1));
        pixmap.argb.assign(data, data + size);
        found.push_back(pixmap);
        g_variant_unref(bytes);
    }
    g_variant_unref(value);
    return found;
}

volatile std::sig_atomic_t terminationRequests = 0;

}  // namespace

TEST(SniStatusItemTest, OffersItsThemedIconBesideAPixmapThatShowsOnLightAndDarkPanels) {
    PrivateBus bus;
    ASSERT_TRUE(bus.running()) << "dbus-daemon did not start";
    GDBusConnection* itemSide = bus.connect(true);
    GDBusConnection* host = bus.connect(false);
    ASSERT_TRUE(itemSide && host);
    const std::string item = g_dbus_connection_get_unique_name(itemSide);
    {
        SniStatusBar bar(itemSide, kThemedIcon);
        auto statusItem = bar.createStatusItem({});
        statusItem->setImage(kTrayIcon, "application-x-executable-symbolic", "Pellora");

        EXPECT_EQ(stringProperty(host, item.c_str(), "IconName"), "com.pellora.shell-symbolic");
        EXPECT_EQ(stringProperty(host, item.c_str(), "IconThemePath"), "/home/ada/.local/share/icons");
        const auto offered = pixmaps(host, item.c_str());
        ASSERT_EQ(offered.size(), 1u);
        const Pixmap& icon = offered[0];
        ASSERT_EQ(icon.width, 32);
        ASSERT_EQ(icon.height, 32);
        ASSERT_EQ(icon.argb.size(), 32u * 32u * 4u);
        // ARGB: the glyph's body is opaque white, which a dark panel shows; its outline is
        // opaque near-black, which a light panel shows; outside it the panel shows through.
        EXPECT_EQ(icon.at(7, 20), (std::array<std::uint8_t, 4>{0xff, 0xff, 0xff, 0xff}));
        EXPECT_EQ(icon.at(3, 16), (std::array<std::uint8_t, 4>{0xff, 0x20, 0x20, 0x20}));
        EXPECT_EQ(icon.at(0, 0)[0], 0x00);

        // Without its image the item names a standard icon of the desktop's theme.
        statusItem->setImage(std::nullopt, "application-x-executable-symbolic", "Pellora");
        EXPECT_EQ(stringProperty(host, item.c_str(), "IconName"), "application-x-executable-symbolic");
        EXPECT_TRUE(pixmaps(host, item.c_str()).empty());
    }
    g_object_unref(host);
    g_object_unref(itemSide);
}

TEST(SniStatusItemTest, TheBusClosingTakesTheItemAwayButNotTheApplication) {
    LogCapture log;
    PrivateBus bus;
    ASSERT_TRUE(bus.running()) << "dbus-daemon did not start";
    // Like the session bus's shared connection, which ends the process when the bus goes.
    GDBusConnection* itemSide = bus.connect(true);
    ASSERT_TRUE(itemSide);
    struct sigaction previous {};
    struct sigaction record {};
    record.sa_handler = [](int) { terminationRequests = terminationRequests + 1; };
    ::sigaction(SIGTERM, &record, &previous);
    {
        SniStatusBar bar(itemSide, kThemedIcon);
        auto statusItem = bar.createStatusItem({});
        statusItem->setImage(kTrayIcon, "application-x-executable-symbolic", "Pellora");

        bus.stop();
        const std::string gone =
            "[shell] The session bus closed: the status item is gone. Pellora stays reachable through its windows.";
        EXPECT_TRUE(iterateUntil([&] { return log.contains(gone); }));
        EXPECT_TRUE(g_dbus_connection_is_closed(itemSide));
        // What the shell does with its item afterwards is harmless.
        statusItem->setToolTip("Pellora \u00b7 Running");
        statusItem->setMenu({StatusMenuEntry{StatusMenuEntry::Kind::action, "Open Pellora"}});
        statusItem->remove();
        // A later item on the closed bus is simply not shown.
        bar.createStatusItem({});
        EXPECT_TRUE(log.contains("[shell] The status item is not shown: there is no session bus. Pellora stays "
                                 "reachable through its windows."));
    }
    ::sigaction(SIGTERM, &previous, nullptr);
    EXPECT_EQ(terminationRequests, 0) << "the closed bus asked the process to terminate";
    g_object_unref(itemSide);
}
