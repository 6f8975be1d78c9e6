// A JPEG of what a web view shows, in the shape of a DevTools Page.captureScreenshot
// result ({"data": base64}). WebKit snapshots the visible region in device pixels; the
// pixels are copied and encoded on a worker, so the main thread never waits for the
// encoder. A view that is not shown, a failed snapshot or encode, or an encoder gone
// meanwhile answer success false with an error object. Main thread only; each capture
// owns itself until it answered.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/WorkQueue.h"

namespace pellora {

class ViewScreenshot {
public:
    using Completion = std::function<void(bool success, std::string result)>;

    // `completion` runs from the main loop, never inside capture().
    static void capture(WebKitWebView* webView, int quality, std::weak_ptr<WorkQueue> encoder, Completion completion);
};

}  // namespace pellora
