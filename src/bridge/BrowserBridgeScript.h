// The user script that gives an Engine page its end of the browser bridge: the frozen
// global `__PELLORA_BROWSER__` whose `request` posts a command to the "pelloraBrowser"
// handler and returns a promise of the answer, and `__pelloraBrowserNativeResolve`, through
// which the native side settles that promise. Pure function; any thread.
#pragma once

#include <string>

#include "platform/WebView.h"

namespace pellora {

struct BrowserBridgeScript {
    static constexpr int kProtocolVersion = 1;
    // The host platform the page adapts its interface to.
    static constexpr const char* kPlatform = "linux";

    // Injected at document start into the main frame only, in the page's own world. The
    // window id is the only value spliced into the source.
    static UserScript make(const std::string& windowID);
};

}  // namespace pellora
