#include "bridge/BrowserBridgeMessage.h"

#include <algorithm>
#include <string_view>

#include "base/Strings.h"

namespace pellora {

namespace {

bool isIdCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool isIdText(std::string_view text, std::size_t minLength, std::size_t maxLength) {
    return text.size() >= minLength && text.size() <= maxLength && std::all_of(text.begin(), text.end(), isIdCharacter);
}

const std::string* stringField(const Json& body, const char* key) {
    auto it = body.find(key);
    return it != body.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

bool isProtocolOne(const Json& body) {
    auto it = body.find("protocolVersion");
    return it != body.end() && it->is_number() && it->get<double>() == 1.0;
}

}  // namespace

std::optional<BrowserBridgeMessage> BrowserBridgeMessage::parse(const Json& body, const std::string& windowID) {
    if (!body.is_object() || !isProtocolOne(body)) return std::nullopt;
    const std::string* window = stringField(body, "windowId");
    if (!window || *window != windowID) return std::nullopt;
    const std::string* document = stringField(body, "documentId");
    if (!document || !isIdText(*document, 16, 128)) return std::nullopt;
    const std::string* request = stringField(body, "requestId");
    if (!request || !isIdText(*request, 1, kMaxRequestIdLength)) return std::nullopt;
    const std::string* command = stringField(body, "command");
    if (!command || command->rfind("browser.", 0) != 0 || utf16Length(*command) > kMaxCommandLength) {
        return std::nullopt;
    }
    return BrowserBridgeMessage{*document, *request, *command, body};
}

}  // namespace pellora
