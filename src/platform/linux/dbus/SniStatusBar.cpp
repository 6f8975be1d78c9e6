#include "platform/linux/dbus/SniStatusBar.h"

namespace pellora {

SniStatusBar::SniStatusBar(SniStatusItem::ThemedIcon themedIcon)
    : themedIcon_(std::move(themedIcon)) {
    connection_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    // The shared session connection ends the process when the bus goes away; losing the
    // status item is all that should happen then.
    if (connection_) g_dbus_connection_set_exit_on_close(connection_, FALSE);
}

SniStatusBar::SniStatusBar(GDBusConnection* connection, SniStatusItem::ThemedIcon themedIcon)
    : connection_(connection ? G_DBUS_CONNECTION(g_object_ref(connection)) : nullptr),
      themedIcon_(std::move(themedIcon)) {
    if (connection_) g_dbus_connection_set_exit_on_close(connection_, FALSE);
}

SniStatusBar::~SniStatusBar() { g_clear_object(&connection_); }

std::shared_ptr<StatusItem> SniStatusBar::createStatusItem(StatusItem::Handlers handlers) {
    GDBusConnection* usable = connection_ && !g_dbus_connection_is_closed(connection_) ? connection_ : nullptr;
    return std::make_shared<SniStatusItem>(usable, std::move(handlers), ++created_, themedIcon_);
}

}  // namespace pellora
