// The answer to a page's camera and microphone request on WebKitGTK: holds WebKit's
// request until it is answered, allowing it only with exactly the devices it asked for.
// Released unanswered, it denies. Main thread only; shared by whoever holds the question.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>

#include "platform/BrowserHandlers.h"

namespace pellora {

class WebKitMediaAccessCallback final : public MediaAccessCallback {
public:
    WebKitMediaAccessCallback(WebKitPermissionRequest* request, std::uint32_t requestedBits);
    ~WebKitMediaAccessCallback() override;
    WebKitMediaAccessCallback(const WebKitMediaAccessCallback&) = delete;
    WebKitMediaAccessCallback& operator=(const WebKitMediaAccessCallback&) = delete;

    void answer(std::uint32_t allowedBits) override;

    // The devices a user-media request asks for, as bits.
    static std::uint32_t requestedBitsOf(WebKitUserMediaPermissionRequest* request);

private:
    WebKitPermissionRequest* request_;  // null once answered
    std::uint32_t requestedBits_;
};

}  // namespace pellora
