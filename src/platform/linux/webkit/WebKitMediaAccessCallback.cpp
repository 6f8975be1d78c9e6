/*
 * Holds its own reference to a WebKit permission request and answers it once. The first answer, or
 * the destructor's answer(0), allows or denies and releases the request; later answers do nothing.
 */
#include "platform/linux/webkit/WebKitMediaAccessCallback.h"

#include <utility>

namespace pellora {

// The reference keeps the request alive after the signal handler that received it returns.
WebKitMediaAccessCallback::WebKitMediaAccessCallback(WebKitPermissionRequest* request, std::uint32_t requestedBits)
    : request_(WEBKIT_PERMISSION_REQUEST(g_object_ref(request))), requestedBits_(requestedBits) {}

WebKitMediaAccessCallback::~WebKitMediaAccessCallback() { answer(0); }

void WebKitMediaAccessCallback::answer(std::uint32_t allowedBits) {
    if (!request_) return;
    // WebKit allows a request whole or not at all: anything but all it asked for denies.
    if (allowedBits != 0 && allowedBits == requestedBits_) webkit_permission_request_allow(request_);
    else webkit_permission_request_deny(request_);
    g_object_unref(std::exchange(request_, nullptr));
}

// A request for neither device gives 0, which answer never allows.
std::uint32_t WebKitMediaAccessCallback::requestedBitsOf(WebKitUserMediaPermissionRequest* request) {
    std::uint32_t bits = 0;
    if (webkit_user_media_permission_is_for_audio_device(request)) bits |= kMediaAudioCapture;
    if (webkit_user_media_permission_is_for_video_device(request)) bits |= kMediaVideoCapture;
    return bits;
}

}  // namespace pellora
