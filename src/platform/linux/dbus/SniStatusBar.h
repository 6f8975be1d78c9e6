// The status area of a freedesktop desktop: items are StatusNotifierItems on the session
// bus. Main thread only; owned by main().
#pragma once

#include <gio/gio.h>

#include "platform/StatusItem.h"

namespace pellora {

class SniStatusBar final : public StatusBar {
public:
    SniStatusBar();
    ~SniStatusBar() override;
    SniStatusBar(const SniStatusBar&) = delete;
    SniStatusBar& operator=(const SniStatusBar&) = delete;

    std::shared_ptr<StatusItem> createStatusItem(StatusItem::Handlers handlers) override;

private:
    GDBusConnection* connection_ = nullptr;
    int created_ = 0;
};

}  // namespace pellora
