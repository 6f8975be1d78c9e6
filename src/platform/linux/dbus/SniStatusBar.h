// The status area of a freedesktop desktop: items are StatusNotifierItems on the session
// bus, each showing `themedIcon` from the icon theme Pellora installs beside its pixmap.
// The bus closing takes the items away but never ends the application. Main thread only;
// owned by main().
#pragma once

#include <gio/gio.h>

#include "platform/StatusItem.h"
#include "platform/linux/dbus/SniStatusItem.h"

namespace pellora {

class SniStatusBar final : public StatusBar {
public:
    // On the session bus.
    explicit SniStatusBar(SniStatusItem::ThemedIcon themedIcon);
    // On `connection` (a bus of a test's own); may be null (no bus).
    SniStatusBar(GDBusConnection* connection, SniStatusItem::ThemedIcon themedIcon);
    ~SniStatusBar() override;
    SniStatusBar(const SniStatusBar&) = delete;
    SniStatusBar& operator=(const SniStatusBar&) = delete;

    std::shared_ptr<StatusItem> createStatusItem(StatusItem::Handlers handlers) override;

private:
    GDBusConnection* connection_ = nullptr;
    SniStatusItem::ThemedIcon themedIcon_;
    int created_ = 0;
};

}  // namespace pellora
