// One download of a browser on WebKitGTK, followed from its start to its end: the save
// dialog decides its file (or cancels it), and every change reaches the browser's handlers
// as a report. WebKit drops a download without a word when its network process dies; the
// download's end is then reported as failed, so no download stays "in progress" forever.
//
// Main thread only. The WebKitDownload owns it (and the handlers' cancel hold shares it);
// the handlers are held weakly.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>

#include "platform/BrowserHandlers.h"
#include "platform/SaveFileChooser.h"

namespace pellora {

class WebKitBrowserDownload final : public BrowserDownloadCallback,
                                    public std::enable_shared_from_this<WebKitBrowserDownload> {
public:
    // Follows `download` under `id`; without a save dialog the download is cancelled.
    static void follow(WebKitDownload* download, std::uint32_t id, std::weak_ptr<BrowserHandlers> handlers,
                       std::shared_ptr<SaveFileChooser> chooser);

    void cancel() override;

    WebKitBrowserDownload(WebKitDownload* download, std::uint32_t id, std::weak_ptr<BrowserHandlers> handlers,
                          std::shared_ptr<SaveFileChooser> chooser);

private:
    static gboolean onDecideDestination(WebKitDownload*, gchar* suggestedName, WebKitBrowserDownload* self);
    static void onCreatedDestination(WebKitDownload*, gchar* destination, WebKitBrowserDownload* self);
    static void onReceivedData(WebKitDownload*, guint64 length, WebKitBrowserDownload* self);
    static void onFinished(WebKitDownload*, WebKitBrowserDownload* self);
    static void onFailed(WebKitDownload*, GError* error, WebKitBrowserDownload* self);
    // WebKit let go of the download.
    void dropped();
    void destinationChosen(const std::optional<std::string>& path);
    void readProgress();
    void end(BrowserDownloadState state);
    void report();

    WebKitDownload* download_;  // null once WebKit dropped it
    std::weak_ptr<BrowserHandlers> handlers_;
    std::shared_ptr<SaveFileChooser> chooser_;
    BrowserDownloadItem item_;
    int lastReportedPercent_ = -1;
    std::int64_t lastReportedBytes_ = 0;
};

}  // namespace pellora
