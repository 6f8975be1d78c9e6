// The native browser's load failures as the network error numbers the page is told
// ("cef_" + number): WebKitGTK's network and policy errors, GIO's I/O, resolver and TLS
// errors and libsoup's session errors, each mapped onto the negative number that names the
// same failure. -3 means the load was aborted (by the user, a policy decision or a
// download) and is never reported. Pure; any thread.
#pragma once

#include <glib.h>

namespace pellora {

inline constexpr int kNetworkErrorFailed = -2;
inline constexpr int kNetworkErrorAborted = -3;

// The number for `error`; kNetworkErrorFailed for one the table does not know.
int browserNetworkErrorCode(const GError* error);

}  // namespace pellora
