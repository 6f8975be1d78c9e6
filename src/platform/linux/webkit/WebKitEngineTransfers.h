// The files an Engine page sends and asks for: downloads its responses became, and the
// file chooser it opens. Both go to the web view's delegate, which decides where a download
// is saved and which files the page gets.
//
// WebKitGTK does not tell whether a file input asked for a folder (`webkitdirectory`). A
// listener in a script world of its own, which the page cannot reach, sees the click on a
// file input just before the chooser opens and names what it asked for.
//
// Main thread. One per Engine web view, owned by its port; downloads reach it from the web
// context through the view they started in.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>

#include "platform/WebView.h"

namespace pellora {

class WebKitEngineTransfers final : public std::enable_shared_from_this<WebKitEngineTransfers> {
public:
    using DelegateSource = std::function<std::shared_ptr<WebViewDelegate>()>;
    static constexpr const char* kWorldName = "pellora-file-inputs";
    static constexpr const char* kHandlerName = "pelloraFileInput";

    // Attaches to `view`; `registerHandler` registers the world's message handler on the
    // port (the view's only path for script messages).
    static std::shared_ptr<WebKitEngineTransfers> attach(
        WebKitWebView* view, DelegateSource delegate,
        const std::function<void(std::function<void(const ScriptMessage&)>)>& registerHandler);
    ~WebKitEngineTransfers();
    WebKitEngineTransfers(const WebKitEngineTransfers&) = delete;
    WebKitEngineTransfers& operator=(const WebKitEngineTransfers&) = delete;

    // The script that tells what a file input asks for (injected into every frame).
    static UserScript fileInputScript();
    // Follows a download the web context started; it belongs to the view it started in.
    static void followDownload(WebKitDownload* download);

    // The view's delegate while there is one.
    std::shared_ptr<WebViewDelegate> delegate() const { return delegate_(); }

private:
    WebKitEngineTransfers(WebKitWebView* view, DelegateSource delegate);
    static gboolean onRunFileChooser(WebKitWebView* view, WebKitFileChooserRequest* request,
                                     WebKitEngineTransfers* self);

    WebKitWebView* view_;
    DelegateSource delegate_;
    bool nextPickIsFolder_ = false;
};

}  // namespace pellora
