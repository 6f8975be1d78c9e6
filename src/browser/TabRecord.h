// One tab of a window's native browser: its surface container, its browser and handlers
// once created, what the page shows, its restore and visibility state, and what agents may
// do in it: the grant, the last observation and screenshot, and the popup proof. Main
// thread only; owned by the controller's tab map. Times are wall-clock seconds since 1970.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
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

    // Agent control.
    std::string controlId;
    std::string pendingControlId;
    std::string pendingOrigin;
    std::string grantOrigin;
    std::uint64_t grantEpoch = 0;
    double grantExpiresAt = 0;
    std::string observeNonce;
    std::uint64_t navigationGeneration = 0;
    std::string screenshotRef;
    double screenshotExpiresAt = 0;
    Size screenshotViewSize;
    std::set<std::string> revokedControlIds;
    std::set<std::string> usedUploadIds;

    // The last agent click and the popups matched to it.
    std::string actionId;
    double actionExpiresAt = 0;
    bool actionInFlight = false;
    std::int32_t popupCount = 0;

    // The proof an agent popup tab carries until it is adopted.
    std::string popupParentTabId;
    std::string popupActionId;
    std::string popupControlId;
    std::uint64_t popupGrantEpoch = 0;
    double popupExpiresAt = 0;
};

}  // namespace pellora
