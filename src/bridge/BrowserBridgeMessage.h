// A page's browser request as the bridge accepts it: the body of a "pelloraBrowser"
// script message checked field by field (protocol version, window id, document id,
// request id, command, in that order). Value type; any thread.
#pragma once

#include <optional>
#include <string>

#include "base/Json.h"

namespace pellora {

struct BrowserBridgeMessage {
    static constexpr std::size_t kMaxRequestIdLength = 200;
    static constexpr std::size_t kMaxCommandLength = 80;

    std::string documentId;
    std::string requestId;
    std::string command;
    Json body;  // the whole request, forwarded to the controller

    // Absent unless `body` is an object of protocol version 1 for `windowID` with a
    // well-formed document id, request id and "browser." command.
    static std::optional<BrowserBridgeMessage> parse(const Json& body, const std::string& windowID);
};

}  // namespace pellora
