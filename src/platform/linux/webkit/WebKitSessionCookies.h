// A profile's session cookies (those without an expiry) kept across restarts, the way a
// browser that restores its tabs keeps their logins. WebKit's cookie database stores only
// cookies that expire, so these live in a file of their own in the profile directory:
// listed as soon as any cookie changes (one listing at a time; changes meanwhile list once
// more) and written off the main thread, and put back into the cookie store before the
// profile's first page is made. A listing that answers after the profile went is still
// written. The file is bounded when read and
// when written; an unreadable one restores nothing and is replaced by the next save.
//
// Main thread only; owned by the profile's request context.
#pragma once

#include <webkit2/webkit2.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/Json.h"
#include "platform/linux/store/BackgroundFileWriter.h"

namespace pellora {

class WebKitSessionCookies : public std::enable_shared_from_this<WebKitSessionCookies> {
public:
    static constexpr std::size_t kMaxFileBytes = 1024 * 1024;
    static constexpr std::size_t kMaxCookies = 1000;

    // The cookies of `store`, which this keeps (and each call on its way keeps) alive.
    WebKitSessionCookies(WebKitWebsiteDataManager* store, std::filesystem::path file);
    ~WebKitSessionCookies();
    WebKitSessionCookies(const WebKitSessionCookies&) = delete;
    WebKitSessionCookies& operator=(const WebKitSessionCookies&) = delete;

    // Puts the saved cookies back, then starts saving changes; `done` runs once every
    // saved cookie is in the store (on the next turn of the loop when there are none).
    void restore(std::function<void()> done);

    // Lists every live profile's cookies once more and runs the main loop until every
    // listing on its way, of any profile, has been handed to its writer, for at most
    // `limit`: at shutdown, a cookie set just before the end is kept, even one whose change
    // WebKit has not announced yet. A profile that goes lists once more as it goes.
    static void finishSaves(std::chrono::milliseconds limit);

    // The file's contents for `cookies`: the session cookies among them, at most
    // kMaxCookies, the rest left out.
    static std::string serialize(GList* cookies);
    // The cookies a file holds; none when it is no list. Entries that are not cookies are
    // skipped.
    static std::vector<SoupCookie*> parse(const std::string& bytes);

private:
    static void onChanged(WebKitCookieManager*, WebKitSessionCookies* self);
    static void listed(GObject* source, GAsyncResult* result, gpointer data);
    void save();
    void listOnce(std::weak_ptr<WebKitSessionCookies> owner);

    WebKitWebsiteDataManager* store_;
    WebKitCookieManager* cookies_;  // the store's
    std::filesystem::path file_;
    gulong changedHandler_ = 0;
    bool saving_ = false;   // changes are saved only once the saved ones are back
    bool listing_ = false;  // a listing is on its way
    bool changedSinceListing_ = false;
    static inline int listingsInFlight_ = 0;  // of every profile
    static inline std::vector<WebKitSessionCookies*> live_;  // profiles that save
    std::shared_ptr<BackgroundFileWriter> writer_;
};

}  // namespace pellora
