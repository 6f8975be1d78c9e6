/*
 * Follows one WebKit download and reports its state to the browser's handlers. follow() creates
 * the follower as a shared_ptr and connects WebKit's signals to its raw pointer. It also stores a
 * copy of the shared_ptr in the download's object data, which keeps the follower alive while
 * WebKit keeps the download. The destination is asked of the save-file chooser, and received data
 * is reported with throttling. Finishing, failing or being dropped moves the follower into one
 * final state through end(). Each report passes item_ and a shared pointer to the follower to
 * onDownloadUpdated.
 */
#include "platform/linux/webkit/WebKitBrowserDownload.h"

#include <algorithm>

#include "base/EventLoop.h"

namespace pellora {

namespace {

// While the size is unknown, progress is told at most once per this many bytes.
constexpr std::int64_t kUnsizedReportStep = 1 << 20;

// Key of the object data that holds the follower's shared_ptr on the WebKitDownload.
const char* const kDownloadKey = "pellora-browser-download";

}  // namespace

void WebKitBrowserDownload::follow(WebKitDownload* download, std::uint32_t id, std::weak_ptr<BrowserHandlers> handlers,
                                   std::shared_ptr<SaveFileChooser> chooser) {
    // Owned by a shared_ptr from the start, so shared_from_this and weak_from_this work in the
    // callbacks.
    auto followed = std::make_shared<WebKitBrowserDownload>(download, id, std::move(handlers), std::move(chooser));
    // The raw pointers stay valid because the object data set below holds a reference until the
    // download releases it.
    g_signal_connect(download, "decide-destination", G_CALLBACK(onDecideDestination), followed.get());
    g_signal_connect(download, "created-destination", G_CALLBACK(onCreatedDestination), followed.get());
    g_signal_connect(download, "received-data", G_CALLBACK(onReceivedData), followed.get());
    g_signal_connect(download, "finished", G_CALLBACK(onFinished), followed.get());
    g_signal_connect(download, "failed", G_CALLBACK(onFailed), followed.get());
    // The download's own data keeps it; its release is the sign that WebKit let go.
    g_object_set_data_full(G_OBJECT(download), kDownloadKey, new std::shared_ptr<WebKitBrowserDownload>(followed),
                           [](gpointer data) {
                               // Reclaims the heap shared_ptr. The posted copy keeps the follower
                               // alive until dropped() runs.
                               std::unique_ptr<std::shared_ptr<WebKitBrowserDownload>> held(
                                   static_cast<std::shared_ptr<WebKitBrowserDownload>*>(data));
                               // Not inside WebKit's release of its object.
                               EventLoop::main().post([self = *held] { self->dropped(); });
                           });
}

WebKitBrowserDownload::WebKitBrowserDownload(WebKitDownload* download, std::uint32_t id,
                                             std::weak_ptr<BrowserHandlers> handlers,
                                             std::shared_ptr<SaveFileChooser> chooser)
    : download_(download), handlers_(std::move(handlers)), chooser_(std::move(chooser)) {
    item_.id = id;
}

// This is the first report, with the suggested name and any size already known. Returning TRUE
// tells WebKit that the destination is handled here, either asynchronously through the chooser or
// by cancelling when there is no chooser.
gboolean WebKitBrowserDownload::onDecideDestination(WebKitDownload*, gchar* suggestedName, WebKitBrowserDownload* self) {
    self->item_.suggestedFileName = suggestedName ? suggestedName : "";
    self->readProgress();
    self->report();
    if (!self->chooser_) {
        self->cancel();
        return TRUE;
    }
    self->chooser_->chooseSavePath(self->item_.suggestedFileName,
                                   [weak = self->weak_from_this()](std::optional<std::string> path) {
                                       if (auto download = weak.lock()) download->destinationChosen(path);
                                   });
    return TRUE;
}

void WebKitBrowserDownload::destinationChosen(const std::optional<std::string>& path) {
    // Ignored once the download is gone or has ended. A dismissed dialog, or a path with no file
    // URI, cancels.
    if (!download_ || item_.state != BrowserDownloadState::inProgress) return;
    if (!path) return cancel();
    gchar* uri = g_filename_to_uri(path->c_str(), nullptr, nullptr);
    if (!uri) return cancel();
    // The save dialog asked before replacing a file.
    webkit_download_set_allow_overwrite(download_, TRUE);
    webkit_download_set_destination(download_, uri);
    g_free(uri);
}

// A destination that is not a local file URI leaves fullPath empty.
void WebKitBrowserDownload::onCreatedDestination(WebKitDownload*, gchar* destination, WebKitBrowserDownload* self) {
    gchar* path = destination ? g_filename_from_uri(destination, nullptr, nullptr) : nullptr;
    self->item_.fullPath = path ? path : "";
    g_free(path);
    self->report();
}

// Throttled. With 1000 bytes in total and a last report of 0 percent, receiving 5 and then 9 bytes
// is skipped, and the step to 1 percent at 10 is reported. Without a size, a report needs 1 MiB
// more than the last one.
void WebKitBrowserDownload::onReceivedData(WebKitDownload*, guint64, WebKitBrowserDownload* self) {
    self->readProgress();
    const bool sized = self->item_.totalBytes > 0;
    if (sized ? self->item_.percentComplete == self->lastReportedPercent_
              : self->item_.receivedBytes - self->lastReportedBytes_ < kUnsizedReportStep)
        return;
    self->report();
}

void WebKitBrowserDownload::onFinished(WebKitDownload*, WebKitBrowserDownload* self) {
    // A failed download also finishes; its end was told already.
    if (self->item_.state != BrowserDownloadState::inProgress) return;
    self->readProgress();
    // With no declared size, the total becomes what arrived.
    if (self->item_.totalBytes < 0) self->item_.totalBytes = self->item_.receivedBytes;
    self->item_.percentComplete = 100;
    self->end(BrowserDownloadState::complete);
}

void WebKitBrowserDownload::onFailed(WebKitDownload*, GError* error, WebKitBrowserDownload* self) {
    // webkit_download_cancel, used by cancel(), ends in this signal with the cancelled-by-user
    // error, so a cancel is reported as cancelled.
    const bool cancelled = g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER);
    self->end(cancelled ? BrowserDownloadState::cancelled : BrowserDownloadState::failed);
}

// Runs from the main loop after WebKit released the download. Clearing download_ keeps
// readProgress and cancel from touching it, and a download that had not ended counts as failed.
void WebKitBrowserDownload::dropped() {
    download_ = nullptr;
    end(BrowserDownloadState::failed);
}

// Only the first final state is kept and reported; later ones are ignored.
void WebKitBrowserDownload::end(BrowserDownloadState state) {
    if (item_.state != BrowserDownloadState::inProgress) return;
    item_.state = state;
    report();
}

void WebKitBrowserDownload::cancel() {
    if (download_ && item_.state == BrowserDownloadState::inProgress) webkit_download_cancel(download_);
}

// A content length of 0 means unknown, which gives -1 for both the total and the percentage. For
// example, 250 of 1000 bytes gives 25, and 1200 of 1000 is capped at 100.
void WebKitBrowserDownload::readProgress() {
    if (!download_) return;
    item_.receivedBytes = static_cast<std::int64_t>(webkit_download_get_received_data_length(download_));
    WebKitURIResponse* response = webkit_download_get_response(download_);
    const guint64 length = response ? webkit_uri_response_get_content_length(response) : 0;
    item_.totalBytes = length > 0 ? static_cast<std::int64_t>(length) : -1;
    item_.percentComplete =
        item_.totalBytes > 0 ? static_cast<int>(std::min<std::int64_t>(100, item_.receivedBytes * 100 / item_.totalBytes))
                             : -1;
}

// The last reported values are recorded even when the handlers are gone, because the throttle in
// onReceivedData compares against them.
void WebKitBrowserDownload::report() {
    lastReportedPercent_ = item_.percentComplete;
    lastReportedBytes_ = item_.receivedBytes;
    if (auto handlers = handlers_.lock()) handlers->onDownloadUpdated(item_, shared_from_this());
}

}  // namespace pellora
