// A browser profile's request context: its own cache directory, cookies that persist
// there (and deleting one site's), a preference store, and what a site's connections and
// credentials leave behind. Main thread only; shared by the controller that activated
// the profile and by the browsers created in it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/Json.h"

namespace pellora {

// A completion the engine calls once, on the main thread.
class BrowserCompletionCallback {
public:
    virtual ~BrowserCompletionCallback() = default;
    virtual void onComplete() = 0;
};

// Told how many cookies a deletion removed, or -1 when it failed.
class BrowserDeleteCookiesCallback {
public:
    virtual ~BrowserDeleteCookiesCallback() = default;
    virtual void onComplete(int numDeleted) = 0;
};

struct RequestContextSettings {
    std::string cachePath;
    bool persistSessionCookies = false;
};

class BrowserRequestContext {
public:
    virtual ~BrowserRequestContext() = default;

    // Asks for the context's cookie store; `ready` completes once it can be used. False
    // (and no completion) when the context has no cookie store.
    virtual bool getCookieManager(std::shared_ptr<BrowserCompletionCallback> ready) = 0;

    // Deletes every cookie of `url`'s host, whatever its name or path; `completion` runs
    // once, from the main loop. False (and no completion) when the context refuses.
    virtual bool deleteCookies(const std::string& url, std::shared_ptr<BrowserDeleteCookiesCallback> completion) = 0;
    // Forgets the HTTP authentication the context remembers, and closes its idle connections.
    virtual void clearHttpAuthCredentials() = 0;
    virtual void closeAllConnections() = 0;

    // A preference's value; absent when the store does not know it.
    virtual std::optional<Json> preference(const std::string& name) const = 0;
    // Sets a registered preference to a value of its type; false with `error` otherwise.
    virtual bool setPreference(const std::string& name, const Json& value, std::string& error) = 0;
};

}  // namespace pellora
