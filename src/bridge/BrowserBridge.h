// The browser bridge as an Engine window sees it: what the window asks of the bridge of
// one web view, and the facts the window creates it with. Main thread only; the window
// owns the bridge of its current web view.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/View.h"

namespace pellora {

class BrowserBridge {
public:
    virtual ~BrowserBridge() = default;
    virtual void setAllowedOrigin(const std::string& origin) = 0;
    virtual void resetDocumentState() = 0;
    virtual void setAllSurfacesVisible(bool visible) = 0;
    virtual void invalidate() = 0;
    // The view hosting the native browser surfaces; the window places it above the web view.
    virtual std::shared_ptr<View> hostView() const = 0;
};

struct BrowserBridgeRequest {
    std::string browserWindowID;
    std::string engineURL;
    std::optional<std::string> connectionID;
    // The local Engine's installation directory; absent when unknown or the manager is gone.
    std::optional<std::filesystem::path> installDir;
};

}  // namespace pellora
