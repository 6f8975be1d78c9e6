/*
 * Connects an Engine web view's file chooser, and the downloads its responses became, to the
 * view's delegate. attach leaves a weak pointer on the view under kViewKey, so followDownload,
 * which receives only the download from the web context, can find its owner through
 * webkit_download_get_web_view. Each followed download carries its own FollowedDownload record,
 * freed with it. The injected script posts 'folder' or 'files' on a click, the registered handler
 * stores that in nextPickIsFolder_, and onRunFileChooser consumes it. Delegate answers may come
 * later, so the download or chooser request is kept referenced until its callback runs.
 */
#include "platform/linux/webkit/WebKitEngineTransfers.h"

#include <string>
#include <vector>

#include "platform/UrlErrorDomain.h"

namespace pellora {

namespace {

// Holds a heap weak_ptr on the view, deleted by GLib when the view's data is cleared.
constexpr const char* kViewKey = "pellora-engine-transfers";
constexpr const char* kDownloadKey = "pellora-engine-download";
// The listener runs in the capture phase, so it sees the click before page handlers can stop it;
// without the message handler it does nothing.
constexpr const char* kFileInputScript = R"JS((() => {
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.pelloraFileInput;
  if (!handler) return;
  document.addEventListener('click', (event) => {
    const input = event.target;
    if (input instanceof HTMLInputElement && input.type === 'file') {
      handler.postMessage(input.webkitdirectory ? 'folder' : 'files');
    }
  }, true);
})();)JS";

// A download between its signals; freed with the download.
struct FollowedDownload {
    // Weak, so a download that outlives its view's transfers finds no delegate instead of keeping
    // the transfers alive.
    std::weak_ptr<WebKitEngineTransfers> transfers;
    // Set by onFailed so that onFinished reports only one outcome.
    bool failed = false;

    std::shared_ptr<WebViewDelegate> delegate() const {
        auto live = transfers.lock();
        return live ? live->delegate() : nullptr;
    }
};

// Only valid for downloads tagged by followDownload, which all three signal handlers are.
FollowedDownload& followed(WebKitDownload* download) {
    return *static_cast<FollowedDownload*>(g_object_get_data(G_OBJECT(download), kDownloadKey));
}

// Returning TRUE tells WebKit that the destination is chosen here; with no delegate the download
// is cancelled at once.
gboolean onDecideDestination(WebKitDownload* download, gchar* suggestedFilename, gpointer) {
    auto delegate = followed(download).delegate();
    if (!delegate) {
        webkit_download_cancel(download);
        return TRUE;
    }
    // Both branches of the answer drop this reference, whether the delegate replies at once or
    // later.
    g_object_ref(download);  // until the answer
    delegate->decideDownloadDestination(suggestedFilename ? suggestedFilename : "",
                                        [download](std::optional<std::string> path) {
                                            if (path) {
                                                gchar* uri = g_filename_to_uri(path->c_str(), nullptr, nullptr);
                                                // The save dialog already asked about an existing file.
                                                webkit_download_set_allow_overwrite(download, TRUE);
                                                webkit_download_set_destination(download, uri);
                                                g_free(uri);
                                            } else {
                                                webkit_download_cancel(download);
                                            }
                                            g_object_unref(download);
                                        });
    return TRUE;
}

void onFailed(WebKitDownload* download, GError* error, gpointer) {
    auto& state = followed(download);
    state.failed = true;
    auto delegate = state.delegate();
    if (!delegate) return;
    // A cancellation is reported as URL-domain -999, the same code as a cancelled load; every
    // other failure keeps its GLib domain name and code.
    const bool cancelled = g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER);
    delegate->downloadDidFail(cancelled ? WebError{kURLErrorDomain, -999, error->message}
                                        : WebError{g_quark_to_string(error->domain), error->code, error->message});
}

void onFinished(WebKitDownload* download, gpointer) {
    auto& state = followed(download);
    if (state.failed) return;  // "finished" follows "failed" too
    if (auto delegate = state.delegate()) delegate->downloadDidFinish();
}

}  // namespace

WebKitEngineTransfers::WebKitEngineTransfers(WebKitWebView* view, DelegateSource delegate)
    : view_(view), delegate_(std::move(delegate)) {}

// The caller owns the returned pointer; the view holds only a weak one, so the transfers go when
// the port drops them.
std::shared_ptr<WebKitEngineTransfers> WebKitEngineTransfers::attach(
    WebKitWebView* view, DelegateSource delegate,
    const std::function<void(std::function<void(const ScriptMessage&)>)>& registerHandler) {
    std::shared_ptr<WebKitEngineTransfers> transfers(new WebKitEngineTransfers(view, std::move(delegate)));
    g_object_set_data_full(G_OBJECT(view), kViewKey, new std::weak_ptr<WebKitEngineTransfers>(transfers),
                           [](gpointer data) { delete static_cast<std::weak_ptr<WebKitEngineTransfers>*>(data); });
    // Connected with the raw pointer as data; the destructor disconnects by that pointer.
    g_signal_connect(view, "run-file-chooser", G_CALLBACK(onRunFileChooser), transfers.get());
    registerHandler([weak = std::weak_ptr<WebKitEngineTransfers>(transfers)](const ScriptMessage& message) {
        // Any message body other than exactly "folder" counts as a files pick.
        if (auto self = weak.lock()) self->nextPickIsFolder_ = message.body == Json("folder");
    });
    return transfers;
}

WebKitEngineTransfers::~WebKitEngineTransfers() { g_signal_handlers_disconnect_by_data(view_, this); }

UserScript WebKitEngineTransfers::fileInputScript() { return UserScript{kFileInputScript, false, kWorldName}; }

void WebKitEngineTransfers::followDownload(WebKitDownload* download) {
    // The view can be null, in which case the record holds an empty weak pointer and the download
    // gets no delegate.
    WebKitWebView* view = webkit_download_get_web_view(download);
    auto* owner = view ? static_cast<std::weak_ptr<WebKitEngineTransfers>*>(g_object_get_data(G_OBJECT(view), kViewKey))
                       : nullptr;
    g_object_set_data_full(G_OBJECT(download), kDownloadKey,
                           new FollowedDownload{owner ? *owner : std::weak_ptr<WebKitEngineTransfers>()},
                           [](gpointer data) { delete static_cast<FollowedDownload*>(data); });
    // Connected without data; each handler finds its state through the download's object data.
    g_signal_connect(download, "decide-destination", G_CALLBACK(onDecideDestination), nullptr);
    g_signal_connect(download, "failed", G_CALLBACK(onFailed), nullptr);
    g_signal_connect(download, "finished", G_CALLBACK(onFinished), nullptr);
}

gboolean WebKitEngineTransfers::onRunFileChooser(WebKitWebView*, WebKitFileChooserRequest* request,
                                                 WebKitEngineTransfers* self) {
    // Reading and resetting at once means a folder flag applies to a single chooser; a chooser
    // opened without a preceding click gets false.
    OpenPanelRequest panel{std::exchange(self->nextPickIsFolder_, false),
                           webkit_file_chooser_request_get_select_multiple(request) != FALSE};
    auto delegate = self->delegate();
    // Returning FALSE lets WebKit show its default chooser.
    if (!delegate) return FALSE;  // WebKit's own chooser
    g_object_ref(request);  // until the answer
    // The pointer array is terminated by nullptr, as select_files needs, and the strings stay
    // alive for the call; an empty selection or no answer cancels.
    delegate->runOpenPanel(panel, [request](std::optional<std::vector<std::string>> paths) {
        if (paths && !paths->empty()) {
            std::vector<const gchar*> files;
            for (const auto& path : *paths) files.push_back(path.c_str());
            files.push_back(nullptr);
            webkit_file_chooser_request_select_files(request, files.data());
        } else {
            webkit_file_chooser_request_cancel(request);
        }
        g_object_unref(request);
    });
    return TRUE;
}

}  // namespace pellora
