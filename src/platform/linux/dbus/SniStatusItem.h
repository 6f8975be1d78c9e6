// A status item over D-Bus: a StatusNotifierItem object for the icon, tooltip and plain
// click (Activate), and its menu exported with the com.canonical.dbusmenu interface, which
// the tray host shows on a right click. The item registers with the StatusNotifierWatcher
// whenever one appears on the session bus (again after the watcher restarts); while none
// runs, or no tray host is registered with it, the item simply is not shown (logged
// once). Its icon is a themed name together with a pixmap, for hosts that cannot find the
// name. When the session bus closes, the item is gone for good (logged) and the application
// carries on. Main thread only (GDBus dispatches on the default main context); owned by the
// status item's controller.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/StatusItem.h"

namespace pellora {

class SniStatusItem final : public StatusItem {
public:
    // The icon offered by name beside the pixmap, and the theme root it is installed in.
    struct ThemedIcon {
        std::string name;
        std::string themePath;
    };

    // `connection` may be null (no session bus): the item then is never shown.
    SniStatusItem(GDBusConnection* connection, Handlers handlers, int serial, ThemedIcon themedIcon);
    ~SniStatusItem() override;
    SniStatusItem(const SniStatusItem&) = delete;
    SniStatusItem& operator=(const SniStatusItem&) = delete;

    void setImage(const std::optional<std::filesystem::path>& image, const std::string& fallbackSymbol,
                  const std::string& description) override;
    void setToolTip(const std::string& toolTip) override;
    void setMenu(const std::vector<StatusMenuEntry>& entries) override;
    void remove() override;

    const std::string& busName() const { return busName_; }

private:
    static void onItemCall(GDBusConnection*, const char*, const char*, const char*, const char* method,
                           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
    static GVariant* onItemProperty(GDBusConnection*, const char*, const char*, const char*, const char* name,
                                    GError**, gpointer self);
    static void onMenuCall(GDBusConnection*, const char*, const char*, const char*, const char* method,
                           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
    static GVariant* onMenuProperty(GDBusConnection*, const char*, const char*, const char*, const char* name,
                                    GError**, gpointer self);
    static void onWatcherAppeared(GDBusConnection*, const char*, const char*, gpointer self);
    static void onWatcherVanished(GDBusConnection*, const char*, gpointer self);
    static void onConnectionClosed(GDBusConnection*, gboolean, GError*, gpointer self);

    void registerWithWatcher();
    // Asks the bus for (or gives up) the item's name without waiting for the answer: the bus
    // handles a connection's messages in order, so the name is ours before the watcher hears
    // of the item.
    void callBus(const char* method, GVariant* parameters) const;
    void reportNotShown(const std::string& why);
    void emitItemSignal(const char* name, GVariant* parameters = nullptr);
    GVariant* menuItem(std::size_t index) const;
    GVariant* layout() const;

    GDBusConnection* connection_ = nullptr;
    Handlers handlers_;
    std::string busName_;
    bool ownsName_ = false;
    guint watcherId_ = 0;
    guint itemObject_ = 0;
    guint menuObject_ = 0;
    gulong closedHandler_ = 0;
    GCancellable* cancellable_ = nullptr;
    bool reportedNotShown_ = false;

    ThemedIcon themedIcon_;
    std::string iconName_;
    std::vector<std::uint8_t> pixmap_;  // ARGB32, network byte order
    int pixmapWidth_ = 0;
    int pixmapHeight_ = 0;
    std::string description_ = "Pellora";
    std::string toolTip_;
    std::vector<StatusMenuEntry> entries_;
    std::uint32_t revision_ = 1;
};

}  // namespace pellora
