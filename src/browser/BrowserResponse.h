// The answers of browser commands: {ok: true}, {ok: true, data} or {ok: false, error}.
// Pure functions; main thread.
#pragma once

#include <string>

#include "base/Json.h"

namespace pellora {

inline constexpr const char* kNativeError = "native_error";

Json browserSuccess();
Json browserSuccess(Json data);
// An empty code becomes "native_error".
Json browserFailure(const std::string& code);

}  // namespace pellora
