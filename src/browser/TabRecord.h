// One tab of a window's native browser: its surface container, its browser and handlers
// once created, what the page shows, and its restore and visibility state. Main thread
// only; owned by the controller's tab map. The agent-control, observation and popup-proof
// fields join this record with the agent commands.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/BrowserHost.h"
#include "platform/BrowserSurfaceHost.h"

namespace pellora {

class BrowserClient;

struct TabRecord {
    std::shared_ptr<BrowserSurfaceContainer> container;
    std::shared_ptr<BrowserClient> client;
    std::shared_ptr<BrowserHost> browser;
    std::string title;
    std::string currentUrl = "about:blank";
    std::string faviconUrl;
    bool canGoBack = false;
    bool canGoForward = false;
    bool loading = false;
    std::string requestedUrl;
    std::string surfaceId;
    bool visible = false;
    bool shown = false;
    bool closing = false;
    bool recoveryRequired = false;
    bool restoreGuardFailed = false;
    Rect frame;
    std::uint64_t navigationGeneration = 0;
};

}  // namespace pellora
