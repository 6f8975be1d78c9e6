// WebViewFactory over one shared WebKitWebContext: persistent website data under
// "$XDG_DATA_HOME/pellora/webkit" and cache under "$XDG_CACHE_HOME/pellora" (where an
// uninstall removes them) unless told
// otherwise, and the web process extension loaded from the bundle's
// "Contents/Frameworks/WebExtensions". Main thread
// only; owned by main() (it must outlive every web view it made).
#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>

#include "platform/WebView.h"

namespace pellora {

class WebKitWebViewFactory final : public WebViewFactory {
public:
    struct Directories {
        std::filesystem::path extensions;
        std::filesystem::path websiteData;
        std::filesystem::path cache;
    };

    // The standard directories for the bundle at `bundlePath`.
    static Directories standardDirectories(const std::filesystem::path& bundlePath);

    explicit WebKitWebViewFactory(Directories directories);
    ~WebKitWebViewFactory() override;
    WebKitWebViewFactory(const WebKitWebViewFactory&) = delete;
    WebKitWebViewFactory& operator=(const WebKitWebViewFactory&) = delete;

    // Starts a web process now, in a hidden view showing an empty page, for the next view
    // made without a view to share a process with: that view's first page then does not wait
    // for a process to start, which otherwise begins only with its load. Does nothing while
    // an earlier warm view still waits for its view.
    void warmUp();
    std::shared_ptr<WebView> makeWebView(const WebViewConfiguration& configuration) override;
    WebKitWebContext* context() const { return context_; }

private:
    static void initializeWebExtensions(WebKitWebContext* context, WebKitWebViewFactory* self);

    Directories directories_;
    WebKitWebContext* context_;
    WebKitWebView* warmView_ = nullptr;  // owned; handed its process on to the next view made
};

}  // namespace pellora
