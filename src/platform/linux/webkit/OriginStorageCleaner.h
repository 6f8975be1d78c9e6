// Clears the storage of exactly one origin: local and session storage, IndexedDB, Cache
// Storage and service workers. WebKit's own website-data removal works per registrable
// domain, so it would take every subdomain, scheme and port of the site with it; instead
// a script in the agent's script world of a page of that origin clears what the page's
// origin owns. When the tab shows another origin, a hidden view of the same profile is
// given an empty document of the origin (nothing is fetched) and does the same; the
// session storage of the origin's pages elsewhere is theirs and stays.
//
// Main thread only; each clean owns itself until it answered.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace pellora {

class OriginStorageCleaner {
public:
    // (success, error message)
    using Completion = std::function<void(bool success, std::string error)>;

    // `completion` runs from the main loop once the storage is cleared or could not be.
    // False (and no completion) for an origin that is not http or https.
    static bool start(WebKitWebView* tab, const std::string& origin, Completion completion);

    // The origin as WebKit writes it ("scheme://host[:port]", default ports left out);
    // empty when `uri` has no http or https origin.
    static std::string canonicalOrigin(const std::string& uri);
};

}  // namespace pellora
