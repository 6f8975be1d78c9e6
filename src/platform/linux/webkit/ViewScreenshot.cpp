/*
 * Takes a snapshot of a web view's visible region and turns it into a base64 JPEG DevTools result,
 * with the encoding done off the main thread. capture() passes a heap PendingCapture to WebKit.
 * snapshotTaken() reclaims it, copies the pixels out of the cairo surface, destroys the surface
 * and hands the copy to encode(), which dispatches the JPEG work to the encoder queue. Failures
 * before the encode starts go through fail(), which posts a DevTools error object.
 */
#include "platform/linux/webkit/ViewScreenshot.h"

#include <optional>
#include <system_error>

#include "base/Base64.h"
#include "base/EventLoop.h"
#include "platform/linux/webkit/DevToolsResultDispatcher.h"
#include "platform/linux/webkit/JpegImageEncoder.h"

namespace pellora {

namespace {

// The encoder is held only weakly, so a queue that goes away while WebKit takes the snapshot is
// noticed rather than kept alive.
struct PendingCapture {
    int quality;
    std::weak_ptr<WorkQueue> encoder;
    ViewScreenshot::Completion completion;
};

// Posted rather than called, so the completion never runs inside the function that failed.
void fail(const ViewScreenshot::Completion& completion, const std::string& message) {
    EventLoop::main().post([completion, text = DevToolsResultDispatcher::errorText(message)] { completion(false, text); });
}

// The surface's pixels as 32-bit words (alpha, if any, is ignored by the encoder).
std::optional<ArgbPixels> pixelsOf(cairo_surface_t* surface) {
    // Mapping gives a readable image surface for any kind of surface, and it is unmapped whatever
    // the outcome.
    cairo_surface_t* image = cairo_surface_map_to_image(surface, nullptr);
    std::optional<ArgbPixels> pixels;
    const cairo_format_t format = cairo_image_surface_get_format(image);
    // Both accepted formats store 4 bytes per pixel, as the encoder expects. The flush makes
    // pending drawing visible before the bytes are read.
    if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS &&
        (format == CAIRO_FORMAT_ARGB32 || format == CAIRO_FORMAT_RGB24)) {
        cairo_surface_flush(image);
        pixels = ArgbPixels{cairo_image_surface_get_width(image), cairo_image_surface_get_height(image),
                            cairo_image_surface_get_stride(image), {}};
        const auto* data = reinterpret_cast<const char*>(cairo_image_surface_get_data(image));
        // Copies stride*height bytes so the data outlives the unmapped surface; for example,
        // 800×600 with stride 3200 copies 1920000 bytes.
        pixels->bytes.assign(data, static_cast<std::size_t>(pixels->stride) * static_cast<std::size_t>(pixels->height));
    }
    cairo_surface_unmap_image(surface, image);
    return pixels;
}

void encode(ArgbPixels pixels, int quality, const std::shared_ptr<WorkQueue>& encoder,
            ViewScreenshot::Completion completion) {
    // Shared by the two callables: the work fills it and the completion reads it. It stays empty
    // when the encode fails.
    auto result = std::make_shared<std::optional<std::string>>();
    try {
        encoder->dispatch(
            [pixels = std::move(pixels), quality, result](WorkContext&) {
                if (std::optional<std::string> jpeg = JpegImageEncoder::encode(pixels, quality))
                    *result = "{\"data\":\"" + base64Encode(*jpeg) + "\"}";
            },
            [result, completion] {
                if (*result) completion(true, std::move(**result));
                else completion(false, DevToolsResultDispatcher::errorText("the image could not be encoded"));
            });
    } catch (const std::system_error&) {
        fail(completion, "no encoder could start");
    }
}

void snapshotTaken(GObject* source, GAsyncResult* result, gpointer data) {
    // Takes back the PendingCapture that capture() released.
    std::unique_ptr<PendingCapture> pending(static_cast<PendingCapture*>(data));
    GError* error = nullptr;
    cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (!surface) {
        fail(pending->completion, error ? error->message : "no snapshot");
        if (error) g_error_free(error);
        return;
    }
    std::optional<ArgbPixels> pixels = pixelsOf(surface);
    // Destroyed before encoding, because the pixels are already copied.
    cairo_surface_destroy(surface);
    auto encoder = pending->encoder.lock();
    if (!pixels || !encoder) return fail(pending->completion, "the snapshot could not be encoded");
    encode(std::move(*pixels), pending->quality, encoder, std::move(pending->completion));
}

}  // namespace

void ViewScreenshot::capture(WebKitWebView* webView, int quality, std::weak_ptr<WorkQueue> encoder,
                             Completion completion) {
    // An unmapped view has nothing on screen to take.
    if (!gtk_widget_get_mapped(GTK_WIDGET(webView))) return fail(completion, "the view is not shown");
    // From here on, snapshotTaken owns the PendingCapture.
    webkit_web_view_get_snapshot(webView, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                                 snapshotTaken, new PendingCapture{quality, std::move(encoder), std::move(completion)});
}

}  // namespace pellora
