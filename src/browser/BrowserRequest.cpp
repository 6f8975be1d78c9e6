/*
 * Reads a bridge request into optional fields and checks each argument's JSON type, so a value of
 * the wrong type counts as missing.
 */
#include "browser/BrowserRequest.h"

namespace pellora {

namespace {

// Absent for a missing key or a non-string value; {"tabId": 5} gives no tabId.
std::optional<std::string> stringField(const Json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

}  // namespace

BrowserRequest BrowserRequest::decode(const Json& request) {
    BrowserRequest decoded;
    if (!request.is_object()) return decoded;
    decoded.command = stringField(request, "command");
    decoded.tabId = stringField(request, "tabId");
    decoded.surfaceId = stringField(request, "surfaceId");
    // After decode, args is an object even when the request's args is missing or not an object, so
    // the argument readers search an object.
    if (auto args = request.find("args"); args != request.end() && args->is_object()) decoded.args = *args;
    return decoded;
}

std::optional<std::string> BrowserRequest::stringArg(const char* key) const { return stringField(args, key); }

std::string BrowserRequest::stringArg(const char* key, const std::string& fallback) const {
    return stringArg(key).value_or(fallback);
}

bool BrowserRequest::boolArg(const char* key) const {
    auto number = numberArg(key);
    return number && *number != 0;
}

std::optional<double> BrowserRequest::numberArg(const char* key) const {
    auto found = args.find(key);
    if (found == args.end()) return std::nullopt;
    // Booleans read as 1 or 0, so boolArg counts true, 1 and 2.5 as true and false or 0 as false.
    if (found->is_boolean()) return found->get<bool>() ? 1.0 : 0.0;
    if (found->is_number()) return found->get<double>();
    return std::nullopt;
}

}  // namespace pellora
