/*
 * Makes web views on one shared WebKitWebContext whose data manager uses the given data and cache
 * directories. When WebKit initializes the web process extensions, it points them at the
 * extensions directory, and it hands every download on the context to WebKitEngineTransfers.
 * warmUp can start a process early in a hidden blank view, and makeWebView passes that view to the
 * next view made without a relative.
 */
#include "platform/linux/webkit/WebKitWebViewFactory.h"

#include "platform/linux/webkit/WebKitEngineTransfers.h"

#include <utility>

#include "platform/XdgPlaces.h"
#include "platform/linux/webkit/WebKitWebViewPort.h"

namespace pellora {

WebKitWebViewFactory::Directories WebKitWebViewFactory::standardDirectories(const std::filesystem::path& bundlePath) {
    // The extensions come from inside the bundle; the data and cache directories come from the
    // current XDG places.
    const auto places = XdgPlaces::current();
    return Directories{bundlePath / "Contents" / "Frameworks" / "WebExtensions", places.path(XdgPlace::webKitData),
                       places.path(XdgPlace::caches)};
}

WebKitWebViewFactory::WebKitWebViewFactory(Directories directories) : directories_(std::move(directories)) {
    WebKitWebsiteDataManager* dataManager = webkit_website_data_manager_new(
        "base-data-directory", directories_.websiteData.c_str(), "base-cache-directory",
        directories_.cache.c_str(), nullptr);
    context_ = webkit_web_context_new_with_website_data_manager(dataManager);
    // After the context is made, the factory keeps no pointer of its own to the data manager.
    g_object_unref(dataManager);
    g_signal_connect(context_, "initialize-web-extensions", G_CALLBACK(initializeWebExtensions), this);
    // Engine pages' downloads: each belongs to the window whose view it started in.
    g_signal_connect(context_, "download-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer) {
                         WebKitEngineTransfers::followDownload(download);
                     }),
                     nullptr);
}

WebKitWebViewFactory::~WebKitWebViewFactory() {
    if (warmView_) g_object_unref(warmView_);
    // Removes only the handlers connected with `this`. The download handler was connected with
    // null data, so it stays until the context itself is released.
    g_signal_handlers_disconnect_by_data(context_, this);
    g_object_unref(context_);
}

void WebKitWebViewFactory::initializeWebExtensions(WebKitWebContext* context, WebKitWebViewFactory* self) {
    webkit_web_context_set_web_extensions_directory(context, self->directories_.extensions.c_str());
}

void WebKitWebViewFactory::warmUp() {
    if (warmView_) return;
    // The new widget's floating reference is sunk so that the factory owns the hidden view.
    // Loading about:blank is what starts its web process.
    warmView_ = WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new_with_context(context_)));
    webkit_web_view_load_uri(warmView_, "about:blank");
}

std::shared_ptr<WebView> WebKitWebViewFactory::makeWebView(const WebViewConfiguration& configuration) {
    // A view that shares a relative's process takes no warm view, which then stays for a later
    // view.
    WebKitWebView* warm = configuration.sharesProcessWith ? nullptr : std::exchange(warmView_, nullptr);
    auto view = std::make_shared<WebKitWebViewPort>(context_, configuration, warm);
    // The new view holds on to the process; the empty page is no longer needed.
    if (warm) g_object_unref(warm);
    return view;
}

}  // namespace pellora
