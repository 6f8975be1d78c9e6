// The desktop bridge user script every Engine page receives: it tells the page that it
// runs inside the desktop application (`window.__PELLORA_SHELL__`), offers the page-bridge
// methods its window allows, reports the page's language, and removes a stale service
// worker. Built for each web view from the window's facts; pure functions, any thread.
#pragma once

#include <string>

#include "platform/BundleInfo.h"
#include "platform/WebView.h"
#include "windows/WindowBridges.h"

namespace pellora {

struct DesktopBridgeScript {
    // The host platform the page adapts its interface to.
    static constexpr const char* kPlatform = "linux";

    // Injected at document start into the main frame only, in the page's own world.
    static UserScript make(const BundleInfo& bundle, const PageBridgeRequest& request);

    // "PelloraProductVersion", else "CFBundleShortVersionString", else "0.0.0".
    static std::string productVersion(const BundleInfo& bundle);
};

}  // namespace pellora
