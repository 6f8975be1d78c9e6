/*
 * Builds each command answer as a JSON object whose ok field tells success from failure.
 */
#include "browser/BrowserResponse.h"

namespace pellora {

Json browserSuccess() { return Json{{"ok", true}}; }

Json browserSuccess(Json data) { return Json{{"ok", true}, {"data", std::move(data)}}; }

Json browserFailure(const std::string& code) {
    return Json{{"ok", false}, {"error", code.empty() ? kNativeError : code}};
}

}  // namespace pellora
