// Whether a script message's frame origin is the Engine's. Both bridges accept messages
// only from the origin of the Engine their window shows. Pure function; any thread.
#pragma once

#include <string>

#include "platform/WebView.h"

namespace pellora {

// `allowedURL`'s scheme (http or https) equals the origin's protocol, the hosts are equal
// ignoring case and IPv6 brackets, and the ports are equal, where an origin port of 0 and a
// URL without a port stand for the scheme's default.
bool frameOriginMatches(const SecurityOrigin& origin, const std::string& allowedURL);

}  // namespace pellora
