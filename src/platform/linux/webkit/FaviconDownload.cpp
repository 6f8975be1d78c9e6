/*
 * Fetches an image over HTTP with one shared libsoup session and turns it into a PNG under size
 * limits. start() hands a heap Transfer to the session. sent() checks the response head, then
 * readNext() and chunkRead() pass that Transfer back and forth, each callback taking ownership
 * from its data pointer, until the body ends, fails or grows too large. finish() hands the
 * collected bytes to decode() only for a complete body and calls the completion with the URL and
 * HTTP status. Destroying the Transfer then releases the stream and the message.
 */
#include "platform/linux/webkit/FaviconDownload.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <memory>

#include "base/EventLoop.h"

namespace pellora {

namespace {

// The largest read asked of the body stream at once; a read may return fewer bytes.
constexpr gsize kReadChunk = 64 * 1024;
// Small writes let the decoder read the header, and be stopped, before any image data.
constexpr gsize kDecodeChunk = 4096;

// Created on first use and kept for the life of the process, so every download shares it.
SoupSession* imageSession() {
    static SoupSession* session = soup_session_new();
    return session;
}

// One download in flight. It owns a reference to its message and, once sending succeeded, to the
// response body stream; the destructor releases both.
struct Transfer {
    std::string url;
    SoupMessage* message;
    ImageDownloadCompletion completion;
    GInputStream* body = nullptr;
    std::string bytes;

    ~Transfer() {
        if (body) g_object_unref(body);
        g_object_unref(message);
    }
};

// The status is whatever the message reached, which may be 0 when no response came. An incomplete
// body is never decoded.
void finish(std::unique_ptr<Transfer> transfer, bool complete) {
    const int status = static_cast<int>(soup_message_get_status(transfer->message));
    transfer->completion(transfer->url, status,
                         complete ? FaviconDownload::decode(transfer->bytes) : std::nullopt);
}

void readNext(std::unique_ptr<Transfer> transfer);

// Takes back the ownership that readNext released. A null chunk is a read error.
void chunkRead(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Transfer> transfer(static_cast<Transfer*>(data));
    GBytes* chunk = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, nullptr);
    if (!chunk) return finish(std::move(transfer), false);
    gsize size = 0;
    const auto* bytes = static_cast<const char*>(g_bytes_get_data(chunk, &size));
    transfer->bytes.append(bytes ? bytes : "", size);
    g_bytes_unref(chunk);
    // An empty read marks the end of the body. The limit is checked after appending, so a body of
    // exactly kMaxBodyBytes passes and one more byte fails.
    if (size == 0) return finish(std::move(transfer), true);
    // Dropping the body stream ends the transfer: nothing more of it is read.
    if (transfer->bytes.size() > FaviconDownload::kMaxBodyBytes) return finish(std::move(transfer), false);
    readNext(std::move(transfer));
}

// Ownership passes to the pending read and chunkRead reclaims it, so exactly one callback holds
// the Transfer at a time.
void readNext(std::unique_ptr<Transfer> transfer) {
    GInputStream* body = transfer->body;
    g_input_stream_read_bytes_async(body, kReadChunk, G_PRIORITY_DEFAULT, nullptr, chunkRead, transfer.release());
}

// A chunked or unsized body skips the Content-Length check and is bounded only while it is read.
void sent(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Transfer> transfer(static_cast<Transfer*>(data));
    transfer->body = soup_session_send_finish(SOUP_SESSION(source), result, nullptr);
    if (!transfer->body) return finish(std::move(transfer), false);
    SoupMessageHeaders* headers = soup_message_get_response_headers(transfer->message);
    // A body announced as too long is not even started.
    if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH &&
        soup_message_headers_get_content_length(headers) > static_cast<goffset>(FaviconDownload::kMaxBodyBytes))
        return finish(std::move(transfer), false);
    readNext(std::move(transfer));
}

// Each side must be 1 to kMaxSide pixels inclusive: 256 passes, while 0 and 257 do not.
bool acceptableSide(int side) { return side >= 1 && side <= FaviconDownload::kMaxSide; }

}  // namespace

// When libsoup cannot parse the URL there is no message. The completion is still posted, with
// status 0 and no image, so it never runs inside start().
void FaviconDownload::start(const std::string& imageUrl, ImageDownloadCompletion completion) {
    SoupMessage* message = soup_message_new("GET", imageUrl.c_str());
    if (!message) {
        EventLoop::main().post([imageUrl, completion = std::move(completion)] { completion(imageUrl, 0, std::nullopt); });
        return;
    }
    // Released into the callback chain; whichever callback calls finish() ends its life.
    auto* transfer = new Transfer{imageUrl, message, std::move(completion)};
    soup_session_send_async(imageSession(), message, G_PRIORITY_DEFAULT, nullptr, sent, transfer);
}

std::optional<BrowserImage> FaviconDownload::decode(const std::string& bytes) {
    if (bytes.empty()) return std::nullopt;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    bool refused = false;
    // The decoder reports the declared size before it allocates anything for the pixels;
    // a size of zero tells it to stop there.
    g_signal_connect(loader, "size-prepared",
                     G_CALLBACK(+[](GdkPixbufLoader* self, int width, int height, gpointer refusedFlag) {
                         // For example, a declared 16×16 image passes, while 16×4096 sets the flag
                         // and asks for a 0×0 result.
                         if (acceptableSide(width) && acceptableSide(height)) return;
                         *static_cast<bool*>(refusedFlag) = true;
                         gdk_pixbuf_loader_set_size(self, 0, 0);
                     }),
                     &refused);
    bool written = true;
    // The bytes are written in 4096-byte pieces so the flag is seen between them. For example,
    // 10000 bytes go as 4096, 4096 and 1808, and no piece is written after a refusal.
    for (gsize offset = 0; written && !refused && offset < bytes.size(); offset += kDecodeChunk) {
        const gsize length = std::min(kDecodeChunk, bytes.size() - offset);
        written = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()) + offset, length,
                                          nullptr);
    }
    // The loader is closed even after a refusal or a failed write, but the result of closing
    // counts only for an accepted image.
    const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
    std::optional<BrowserImage> image;
    GdkPixbuf* pixbuf = written && closed && !refused ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    gchar* png = nullptr;
    gsize pngSize = 0;
    // Only the decoded pixels leave as PNG. The buffer is freed once it is copied into the string,
    // and the pixbuf belongs to the loader, so it is used before the loader is released.
    if (pixbuf && gdk_pixbuf_save_to_buffer(pixbuf, &png, &pngSize, "png", nullptr, nullptr)) {
        image = BrowserImage{gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf), std::string(png, pngSize)};
        g_free(png);
    }
    g_object_unref(loader);
    return image;
}

}  // namespace pellora
