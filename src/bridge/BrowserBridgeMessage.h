// A page's browser request as the bridge accepts it: the JSON text of a "pelloraBrowser"
// script message, refused unparsed when it is too large or nested too deep, parsed into
// the fast JSON type and checked field by field (protocol version, window id, document
// id, request id, command, in that order). Value type; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/Json.h"

namespace pellora {

struct BrowserBridgeMessage {
    static constexpr std::size_t kMaxRequestIdLength = 200;
    static constexpr std::size_t kMaxCommandLength = 80;
    // Above the largest request a page sends (an agent upload of 7,100,000 characters,
    // escaped); a larger body is dropped before it is parsed.
    static constexpr std::size_t kMaxBodyBytes = 8 * 1024 * 1024;
    // Far deeper than any request; copying a deeper value would recurse past the stack.
    static constexpr std::size_t kMaxNesting = 256;

    std::string documentId;
    std::string requestId;
    std::string command;
    FastJson body;  // the whole request

    // Absent unless `bodyJSON` is at most kMaxBodyBytes of JSON nested at most kMaxNesting
    // deep that `accept` takes.
    static std::optional<BrowserBridgeMessage> parse(std::string_view bodyJSON, const std::string& windowID);
    // Absent unless `body` is an object of protocol version 1 for `windowID` with a
    // well-formed document id, request id and "browser." command.
    static std::optional<BrowserBridgeMessage> accept(FastJson body, const std::string& windowID);

    // The string at `key` of the body, absent when missing or not a string.
    std::optional<std::string> stringField(const char* key) const;
    // The request as the controller takes it (keys of objects in sorted order).
    Json request() const;
};

}  // namespace pellora
