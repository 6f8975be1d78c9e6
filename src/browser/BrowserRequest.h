// A browser command as the bridge hands it over, with the argument readers every command
// uses: values of the wrong JSON type count as absent. Value type; main thread.
#pragma once

#include <optional>
#include <string>

#include "base/Json.h"

namespace pellora {

struct BrowserRequest {
    std::optional<std::string> command;
    std::optional<std::string> tabId;
    std::optional<std::string> surfaceId;
    Json args = Json::object();

    // Anything not an object decodes as a request with nothing in it.
    static BrowserRequest decode(const Json& request);

    // The string argument, or absent when missing or not a string.
    std::optional<std::string> stringArg(const char* key) const;
    std::string stringArg(const char* key, const std::string& fallback) const;
    // Booleans and numbers (non-zero is true); false otherwise.
    bool boolArg(const char* key) const;
    // Numbers and booleans (true is 1); absent otherwise.
    std::optional<double> numberArg(const char* key) const;
};

}  // namespace pellora
