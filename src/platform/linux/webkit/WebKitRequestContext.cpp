/*
 * Sets up one profile's WebKit storage in its own directory and decides when that storage may be
 * reported ready. The constructor builds the website data manager, the web context on top of it
 * and the SQLite cookie database, and, when session cookies are kept, a WebKitSessionCookies over
 * the same manager. A request from getCookieManager waits in waitingForReady_ until decideSandbox
 * has run and the saved session cookies are back; only then does askCookieStore ask the network
 * process a question, and its answer reports ready. Cookie deletion lists the store, deletes each
 * cookie of the host asynchronously and reports once the last deletion has answered. Preferences
 * are limited to registered names and types, and every change is written to disk before it is
 * kept.
 */
#include "platform/linux/webkit/WebKitRequestContext.h"

#include <libsoup/soup.h>

#include <utility>

#include "base/EventLoop.h"
#include "base/Files.h"

namespace pellora {

namespace {

// The most bytes handed to readWholeFile for the Preferences file, 1024 × 1024 = 1 MiB.
constexpr std::size_t kMaxPreferencesBytes = 1024 * 1024;

// Registered preferences and their defaults; only these may be set, each to its type.
Json registeredPreferences() { return Json{{"autofill.profile_enabled", true}}; }

// State for one deleteCookies call, shared between the listing callback and every per-cookie
// deletion callback through heap-held shared_ptr copies. outstanding counts deletions started but
// not yet answered, deleted counts the ones that succeeded, and failed records any error,
// including a failed listing. context is weak, so a profile that goes mid-listing starts no
// further deletions.
struct CookieDeletion {
    std::weak_ptr<WebKitRequestContext> context;
    WebKitCookieManager* cookies;
    std::string host;
    std::shared_ptr<BrowserDeleteCookiesCallback> completion;
    int outstanding = 0;
    int deleted = 0;
    bool failed = false;
};

// The cookie belongs to `host` alone: set without a Domain attribute by it, or with a
// Domain attribute naming exactly it.
bool cookieOfHost(SoupCookie* cookie, const std::string& host) {
    // A cookie without a domain never counts as the host's.
    const char* domain = soup_cookie_get_domain(cookie);
    if (!domain) return false;
    const std::string name = domain[0] == '.' ? domain + 1 : domain;
    return g_ascii_strcasecmp(name.c_str(), host.c_str()) == 0;
}

// Called after the listing and after each deletion, and it reports only when nothing is
// outstanding. For example, if two cookies match, outstanding is 2 when the listing finishes, so
// it returns. The first answer brings it to 1, and the second brings it to 0 and reports. The
// answer is -1 if any step failed, otherwise the number deleted.
void finishDeletion(std::shared_ptr<CookieDeletion> deletion) {
    if (deletion->outstanding > 0) return;
    const int answer = deletion->failed ? -1 : deletion->deleted;
    // Posted to the main loop, so the completion runs on a later turn and never inside a WebKit
    // callback.
    EventLoop::main().post([completion = deletion->completion, answer] { completion->onComplete(answer); });
}

void cookieDeleted(GObject* source, GAsyncResult* result, gpointer data) {
    // Takes back the heap copy made for this call so that it is freed on return; the local copy
    // keeps the shared state alive until finishDeletion.
    std::unique_ptr<std::shared_ptr<CookieDeletion>> held(static_cast<std::shared_ptr<CookieDeletion>*>(data));
    auto deletion = *held;
    GError* error = nullptr;
    // The finish call is made for every answer; a false result marks the whole request failed, but
    // deletions already started still count down.
    if (webkit_cookie_manager_delete_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, &error)) ++deletion->deleted;
    else deletion->failed = true;
    if (error) g_error_free(error);
    --deletion->outstanding;
    finishDeletion(std::move(deletion));
}

void cookiesListed(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::shared_ptr<CookieDeletion>> held(static_cast<std::shared_ptr<CookieDeletion>*>(data));
    auto deletion = *held;
    GError* error = nullptr;
    // On error the list is null, so the loop below starts nothing. finishDeletion then sees
    // nothing outstanding and reports -1.
    GList* cookies = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, &error);
    if (error) {
        deletion->failed = true;
        g_error_free(error);
    }
    // The profile may be gone; its cookie store is not, until the deletions answered.
    for (GList* item = cookies; item && deletion->context.lock(); item = item->next) {
        auto* cookie = static_cast<SoupCookie*>(item->data);
        // Cookies set for a parent domain, or for another host, are left out here.
        if (!cookieOfHost(cookie, deletion->host)) continue;
        ++deletion->outstanding;
        webkit_cookie_manager_delete_cookie(deletion->cookies, cookie, nullptr, cookieDeleted,
                                            new std::shared_ptr<CookieDeletion>(deletion));
    }
    g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
    // Reports at once when no cookie matched or the listing failed; otherwise the last deletion to
    // answer reports.
    finishDeletion(std::move(deletion));
}

// Heap-held user data for the accept-policy question. The context is weak so that a profile that
// goes before the answer reports nothing.
struct CookieStoreRequest {
    std::weak_ptr<WebKitRequestContext> context;
    std::shared_ptr<BrowserCompletionCallback> ready;
};

}  // namespace

// Data goes under "WebsiteData", cache under "Cache" and the cookie database in "Cookies", all
// inside the profile directory. Without session cookies, cookiesRestored_ starts out true, so only
// the sandbox decision holds readiness back.
WebKitRequestContext::WebKitRequestContext(const std::filesystem::path& profileDirectory, bool persistSessionCookies)
    : directory_(profileDirectory), preferences_(registeredPreferences()) {
    const std::string data = (directory_ / "WebsiteData").string();
    const std::string cache = (directory_ / "Cache").string();
    dataManager_ = WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory",
                                                            data.c_str(), "base-cache-directory", cache.c_str(),
                                                            nullptr));
    context_ = webkit_web_context_new_with_website_data_manager(dataManager_);
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(dataManager_),
                                                 (directory_ / "Cookies").c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    if (persistSessionCookies)
        sessionCookies_ = std::make_shared<WebKitSessionCookies>(dataManager_, directory_ / "SessionCookies");
    else
        cookiesRestored_ = true;
    // A missing, oversized or unreadable file, or text that is not a JSON object, leaves every
    // default. A stored value is taken only for a registered name and only if its JSON type
    // matches. For example, {"autofill.profile_enabled": "no"} is a string against a boolean
    // default, so true stays; unknown names are ignored.
    FileContents stored = readWholeFile(preferencesPath(), kMaxPreferencesBytes);
    if (stored.status == FileReadStatus::ok) {
        // With exceptions off, bad text gives a discarded value, which is not an object.
        Json parsed = Json::parse(stored.bytes, nullptr, false);
        if (parsed.is_object())
            for (auto& [name, value] : preferences_.items())
                if (auto found = parsed.find(name); found != parsed.end() && found->type() == value.type()) value = *found;
    }
}

WebKitRequestContext::~WebKitRequestContext() {
    // The session cookies' last listing starts while the store is whole; the listing holds
    // the store until it has answered.
    sessionCookies_.reset();
    g_object_unref(context_);
    g_object_unref(dataManager_);
}

void WebKitRequestContext::decideSandbox(bool sandboxed) {
    // Only the first call acts; later calls change neither the sandbox nor the restore.
    if (sandboxDecided_) return;
    sandboxDecided_ = true;
    if (sandboxed) webkit_web_context_set_sandbox_enabled(context_, TRUE);
    // Without saved session cookies, the waiting requests go on at once.
    if (!sessionCookies_) return cookiesRestored();
    // Weak, so a restore that finishes after the profile has gone does nothing.
    sessionCookies_->restore([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->cookiesRestored();
    });
}

void WebKitRequestContext::cookiesRestored() {
    cookiesRestored_ = true;
    // Exchanging empties the member first; each waiting request is then asked exactly once, in the
    // order it arrived.
    for (auto& ready : std::exchange(waitingForReady_, {})) askCookieStore(std::move(ready));
}

// Browsers are made in a profile only once its cookie store is ready, so holding that
// report back until the sandbox is decided keeps every web process after the decision,
// and until the saved session cookies are back keeps every first request logged in.
bool WebKitRequestContext::getCookieManager(std::shared_ptr<BrowserCompletionCallback> ready) {
    // False only when the data manager has no cookie manager; otherwise `ready` is reported later,
    // once both gates are passed.
    if (!webkit_website_data_manager_get_cookie_manager(dataManager_)) return false;
    if (sandboxDecided_ && cookiesRestored_) askCookieStore(std::move(ready));
    else waitingForReady_.push_back(std::move(ready));
    return true;
}

void WebKitRequestContext::askCookieStore(std::shared_ptr<BrowserCompletionCallback> ready) {
    WebKitCookieManager* cookies = webkit_website_data_manager_get_cookie_manager(dataManager_);
    // The store is ready once the network process has answered a question about it.
    auto* request = new CookieStoreRequest{weak_from_this(), std::move(ready)};
    webkit_cookie_manager_get_accept_policy(
        cookies, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<CookieStoreRequest> request(static_cast<CookieStoreRequest*>(data));
            // The policy itself and any error are ignored; only the arrival of the answer matters.
            webkit_cookie_manager_get_accept_policy_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
            // When the profile has gone, `ready` is dropped without being run.
            if (request->context.lock()) request->ready->onComplete();
        },
        request);
}

bool WebKitRequestContext::deleteCookies(const std::string& url,
                                         std::shared_ptr<BrowserDeleteCookiesCallback> completion) {
    // A URL that does not parse, or that has no or an empty host, returns false and starts
    // nothing.
    GUri* parsed = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
    const char* host = parsed ? g_uri_get_host(parsed) : nullptr;
    WebKitCookieManager* cookies = webkit_website_data_manager_get_cookie_manager(dataManager_);
    if (!host || !*host || !cookies) {
        if (parsed) g_uri_unref(parsed);
        return false;
    }
    // The host string is copied into the shared state before the GUri is released, because `host`
    // points into `parsed`.
    auto deletion = std::make_shared<CookieDeletion>(
        CookieDeletion{weak_from_this(), cookies, host, std::move(completion)});
    g_uri_unref(parsed);
    // Every cookie of the host, whatever its path: asking for the URL's would leave the
    // ones its path does not reach.
    webkit_cookie_manager_get_all_cookies(cookies, nullptr, cookiesListed, new std::shared_ptr<CookieDeletion>(deletion));
    return true;
}

std::optional<Json> WebKitRequestContext::preference(const std::string& name) const {
    auto found = preferences_.find(name);
    // Only registered names have a value; any other name gives nothing.
    if (found == preferences_.end()) return std::nullopt;
    return *found;
}

bool WebKitRequestContext::setPreference(const std::string& name, const Json& value, std::string& error) {
    auto found = preferences_.find(name);
    if (found == preferences_.end()) {
        error = "Trying to modify an unregistered preference: " + name;
        return false;
    }
    // The type must match the default's. For example, setting "autofill.profile_enabled" to 1 is
    // refused because a number is not a boolean.
    if (found->type() != value.type()) {
        error = "Wrong type for preference " + name;
        return false;
    }
    // The old value is kept so that a failed write leaves memory matching the file.
    const Json previous = *found;
    *found = value;
    // The whole preferences object is written at once, with mode 0600.
    if (!writeFileAtomically(preferencesPath(), preferences_.dump(), 0600)) {
        *found = previous;
        error = "Could not write " + preferencesPath().string();
        return false;
    }
    return true;
}

}  // namespace pellora
