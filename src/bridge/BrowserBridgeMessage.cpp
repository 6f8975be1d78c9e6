/*
 * Turns the JSON text of a script message into a BrowserBridgeMessage. `parse` refuses text that
 * is too large or nested too deep before it is parsed. `accept` then checks the object's fields
 * one by one and keeps the whole body. The helpers read string fields in place and test ids
 * against a small ASCII character set. `request` rebuilds the kept fast-JSON body as the
 * controller's ordered `Json` by a recursive copy, and its depth is bounded when the body came
 * through `parse`.
 */
#include "bridge/BrowserBridgeMessage.h"

#include <algorithm>
#include <utility>

#include "base/JsonNesting.h"
#include "base/Strings.h"

namespace pellora {

namespace {

// Only ASCII letters, digits, underscore and hyphen match; every byte of a multi-byte UTF-8
// character fails, so an id with any non-ASCII character is refused.
bool isIdCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Lengths are counted in bytes. For example, the page script's document id of 16 random bytes
// written as 32 hex digits falls inside the 16 to 128 range that `accept` asks for.
bool isIdText(std::string_view text, std::size_t minLength, std::size_t maxLength) {
    return text.size() >= minLength && text.size() <= maxLength && std::all_of(text.begin(), text.end(), isIdCharacter);
}

// Returns a pointer into `body` rather than a copy; a missing key and a non-string value both give
// null, so a numeric id is refused just like an absent one.
const std::string* textAt(const FastJson& body, const char* key) {
    auto it = body.find(key);
    return it != body.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

// Any JSON number is compared as a double, so 1 and 1.0 both pass, while the string "1" fails.
bool isProtocolOne(const FastJson& body) {
    auto it = body.find("protocolVersion");
    return it != body.end() && it->is_number() && it->get<double>() == 1.0;
}

// A copy in the controller's JSON type. The sorted map's keys are unique, so they are
// appended without the ordered map's search for an existing key, which would make a
// large object cost the square of its size.
Json orderedCopy(const FastJson& value) {
    switch (value.type()) {
    case FastJson::value_t::object: {
        Json object = Json::object();
        auto& entries = object.get_ref<Json::object_t&>();
        entries.reserve(value.size());
        // Entries are appended in the source's iteration order, which for the sorted map is key
        // order, so the copy's keys come out sorted.
        for (const auto& [key, member] : value.items()) entries.emplace_back(key, orderedCopy(member));
        return object;
    }
    case FastJson::value_t::array: {
        Json array = Json::array();
        auto& elements = array.get_ref<Json::array_t&>();
        elements.reserve(value.size());
        for (const auto& element : value) elements.push_back(orderedCopy(element));
        return array;
    }
    case FastJson::value_t::string: return value.get_ref<const std::string&>();
    case FastJson::value_t::boolean: return value.get<bool>();
    case FastJson::value_t::number_integer: return value.get<std::int64_t>();
    case FastJson::value_t::number_unsigned: return value.get<std::uint64_t>();
    case FastJson::value_t::number_float: return value.get<double>();
    // A null value, and any other type left over, becomes null.
    default: return nullptr;
    }
}

}  // namespace

std::optional<BrowserBridgeMessage> BrowserBridgeMessage::parse(std::string_view bodyJSON, const std::string& windowID) {
    // Both limits are applied to the raw text, so an oversized or deeply nested body never reaches
    // the parser or `orderedCopy`.
    if (bodyJSON.size() > kMaxBodyBytes || jsonNestsDeeperThan(bodyJSON, kMaxNesting)) return std::nullopt;
    // With exceptions turned off, malformed JSON yields a discarded value instead of throwing; the
    // next line checks for it.
    FastJson body = FastJson::parse(bodyJSON.begin(), bodyJSON.end(), nullptr, false);
    if (body.is_discarded()) return std::nullopt;
    return accept(std::move(body), windowID);
}

std::optional<BrowserBridgeMessage> BrowserBridgeMessage::accept(FastJson body, const std::string& windowID) {
    if (!body.is_object() || !isProtocolOne(body)) return std::nullopt;
    const std::string* window = textAt(body, "windowId");
    if (!window || *window != windowID) return std::nullopt;
    const std::string* document = textAt(body, "documentId");
    if (!document || !isIdText(*document, 16, 128)) return std::nullopt;
    const std::string* request = textAt(body, "requestId");
    if (!request || !isIdText(*request, 1, kMaxRequestIdLength)) return std::nullopt;
    const std::string* command = textAt(body, "command");
    // `rfind` at position 0 tests for the prefix only. The length is counted in UTF-16 units, so
    // an 80-character ASCII command passes and an 81-character one fails.
    if (!command || command->rfind("browser.", 0) != 0 || utf16Length(*command) > kMaxCommandLength) {
        return std::nullopt;
    }
    // The three strings are copied out while the pointers still point into `body`, and only then
    // is `body` moved into the message.
    BrowserBridgeMessage message{*document, *request, *command, {}};
    message.body = std::move(body);
    return message;
}

std::optional<std::string> BrowserBridgeMessage::stringField(const char* key) const {
    const std::string* text = textAt(body, key);
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

// Each call builds a fresh copy.
Json BrowserBridgeMessage::request() const { return orderedCopy(body); }

}  // namespace pellora
