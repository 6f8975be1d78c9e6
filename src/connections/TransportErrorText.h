// What the user reads for a request that failed in transport (URL-loading error domain):
// the loader's own descriptions are English, so the connection texts give each failure in
// the desktop language, naming the host where the failure concerns it. Free functions;
// main thread (the lookup reads the desktop language).
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace pellora {

// The localized text of URL-loading error `code` for a request to `host`.
std::string transportErrorText(int code, std::string_view host);

// `error` as the connections panel shows it: a transport failure localized as above, any
// other failure (already localized when it was made) by its own description.
std::string connectionFailureText(const std::exception& error, std::string_view host);

}  // namespace pellora
