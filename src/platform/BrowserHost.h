// One browser of the embedded engine (one tab's page) and what the controller asks of it:
// loading, history, find, zoom, print, resizing and hiding, a forced close, favicon
// downloads and DevTools-shaped method calls. Main thread only; the engine hands it to the
// tab's handlers when the browser is created, and it stays valid (doing nothing) after
// the browser closed.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/Json.h"

namespace pellora {

// A downloaded image, encoded as PNG at scale factor 1.0 with transparency.
struct BrowserImage {
    int pixelWidth = 0;
    int pixelHeight = 0;
    std::string png;
};

// (image URL, HTTP status (0 when not HTTP), image or absent)
using ImageDownloadCompletion =
    std::function<void(const std::string& imageUrl, int httpStatus, std::optional<BrowserImage> image)>;

class DevToolsMessageObserver {
public:
    virtual ~DevToolsMessageObserver() = default;
    // `result` is the method's result object as JSON text (the error object when it failed).
    virtual void onDevToolsMethodResult(int messageId, bool success, const std::string& result) = 0;
};

class BrowserHost {
public:
    virtual ~BrowserHost() = default;

    // The main frame's URL.
    virtual std::string mainFrameUrl() const = 0;
    virtual void loadUrl(const std::string& url) = 0;
    virtual void reload() = 0;
    virtual bool canGoBack() const = 0;
    virtual bool canGoForward() const = 0;
    virtual void goBack() = 0;
    virtual void goForward() = 0;
    virtual void stopLoad() = 0;

    virtual void find(const std::string& query, bool forward, bool matchCase, bool findNext) = 0;
    virtual void stopFinding(bool clearSelection) = 0;
    // Zoom level L scales the page by 1.2^L.
    virtual void setZoomLevel(double level) = 0;
    virtual double zoomLevel() const = 0;
    virtual void print() = 0;

    // The container the browser lives in changed its size.
    virtual void wasResized() = 0;
    virtual void wasHidden(bool hidden) = 0;
    // Closes the browser; the handlers hear onBeforeClose (later, on the main thread).
    virtual void closeBrowser(bool force) = 0;

    virtual void downloadImage(const std::string& imageUrl, bool isFavicon, int maxImageSize,
                               bool bypassCache, ImageDownloadCompletion completion) = 0;

    // Starts a DevTools method and answers the id the call got, or 0 when it could not be
    // started. `messageId` 0 lets the browser pick one: its own, counting from 1. The result
    // reaches every observer under that id later, from the main loop (never inside this call).
    virtual int executeDevToolsMethod(int messageId, const std::string& method, const Json& params) = 0;
    // Observers are held weakly and dropped once gone.
    virtual void addDevToolsMessageObserver(std::weak_ptr<DevToolsMessageObserver> observer) = 0;
};

}  // namespace pellora
