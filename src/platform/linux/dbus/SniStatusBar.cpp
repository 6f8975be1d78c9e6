#include "platform/linux/dbus/SniStatusBar.h"

#include "platform/linux/dbus/SniStatusItem.h"

namespace pellora {

SniStatusBar::SniStatusBar() : connection_(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {}

SniStatusBar::~SniStatusBar() { g_clear_object(&connection_); }

std::shared_ptr<StatusItem> SniStatusBar::createStatusItem(StatusItem::Handlers handlers) {
    return std::make_shared<SniStatusItem>(connection_, std::move(handlers), ++created_);
}

}  // namespace pellora
