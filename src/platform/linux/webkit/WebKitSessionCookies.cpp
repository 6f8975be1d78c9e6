#include "platform/linux/webkit/WebKitSessionCookies.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "base/EventLoop.h"
#include "base/Files.h"

namespace pellora {

namespace {

// A hold on a profile's website data store for a call on its cookie manager. WebKit fails
// when the cookie manager outlives the store that made it, and the call keeps the cookie
// manager until just after its answer has run: the store is let go on a later turn.
class StoreHold {
public:
    explicit StoreHold(WebKitWebsiteDataManager* store) : store_(WEBKIT_WEBSITE_DATA_MANAGER(g_object_ref(store))) {}
    ~StoreHold() {
        g_idle_add(
            [](gpointer store) -> gboolean {
                g_object_unref(store);
                return G_SOURCE_REMOVE;
            },
            store_);
    }
    StoreHold(const StoreHold&) = delete;
    StoreHold& operator=(const StoreHold&) = delete;

private:
    WebKitWebsiteDataManager* store_;
};

// What a restore waits for: one answer per cookie put back.
struct Restore {
    std::size_t waiting = 0;
    std::function<void()> done;
    std::weak_ptr<WebKitSessionCookies> owner;
    StoreHold store;
};

void finishOne(std::shared_ptr<Restore> restore) {
    if (--restore->waiting > 0) return;
    if (restore->owner.lock()) restore->done();
}

void cookieAdded(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::shared_ptr<Restore>> restore(static_cast<std::shared_ptr<Restore>*>(data));
    webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
    finishOne(*restore);
}

// A listing keeps the writer: what it finds is written even when the profile went meanwhile.
struct Listing {
    std::weak_ptr<WebKitSessionCookies> owner;
    std::shared_ptr<BackgroundFileWriter> writer;
    StoreHold store;
};

const char* sameSiteName(SoupSameSitePolicy policy) {
    switch (policy) {
        case SOUP_SAME_SITE_POLICY_STRICT: return "strict";
        case SOUP_SAME_SITE_POLICY_LAX: return "lax";
        case SOUP_SAME_SITE_POLICY_NONE: break;
    }
    return "none";
}

SoupSameSitePolicy sameSiteOf(const std::string& name) {
    if (name == "strict") return SOUP_SAME_SITE_POLICY_STRICT;
    if (name == "lax") return SOUP_SAME_SITE_POLICY_LAX;
    return SOUP_SAME_SITE_POLICY_NONE;
}

std::string text(const char* value) { return value ? value : ""; }

// A string member of an entry; nothing when the entry is no object or the member no string.
std::optional<std::string> stringField(const Json& entry, const char* key) {
    if (!entry.is_object()) return std::nullopt;
    const auto found = entry.find(key);
    if (found == entry.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

}  // namespace

WebKitSessionCookies::WebKitSessionCookies(WebKitWebsiteDataManager* store, std::filesystem::path file)
    : store_(WEBKIT_WEBSITE_DATA_MANAGER(g_object_ref(store))),
      cookies_(webkit_website_data_manager_get_cookie_manager(store)),
      file_(std::move(file)) {}

WebKitSessionCookies::~WebKitSessionCookies() {
    if (changedHandler_) g_signal_handler_disconnect(cookies_, changedHandler_);
    // A change WebKit has not announced yet, or one made while the last listing was on its
    // way, is still written: the listing keeps the writer and the store.
    if (saving_) {
        std::erase(live_, this);
        listOnce({});
    }
    g_object_unref(store_);
}

void WebKitSessionCookies::restore(std::function<void()> done) {
    const FileContents stored = readWholeFile(file_, kMaxFileBytes);
    std::vector<SoupCookie*> saved = stored.status == FileReadStatus::ok ? parse(stored.bytes) : std::vector<SoupCookie*>{};
    std::shared_ptr<Restore> restore(new Restore{saved.size() + 1, std::move(done), weak_from_this(), StoreHold(store_)});
    for (SoupCookie* cookie : saved) {
        webkit_cookie_manager_add_cookie(cookies_, cookie, nullptr, cookieAdded, new std::shared_ptr<Restore>(restore));
        soup_cookie_free(cookie);
    }
    saving_ = true;
    writer_ = std::make_shared<BackgroundFileWriter>(
        [file = file_](const std::string& contents) { return writeFileAtomically(file, contents, 0600); });
    changedHandler_ = g_signal_connect(cookies_, "changed", G_CALLBACK(onChanged), this);
    live_.push_back(this);
    // The last answer may be this one, when there was nothing to put back.
    EventLoop::main().post([restore] { finishOne(restore); });
}

void WebKitSessionCookies::onChanged(WebKitCookieManager*, WebKitSessionCookies* self) { self->save(); }

void WebKitSessionCookies::save() {
    if (!saving_) return;
    if (listing_) {
        changedSinceListing_ = true;
        return;
    }
    listing_ = true;
    listOnce(weak_from_this());
}

void WebKitSessionCookies::listOnce(std::weak_ptr<WebKitSessionCookies> owner) {
    ++listingsInFlight_;
    webkit_cookie_manager_get_all_cookies(cookies_, nullptr, listed, new Listing{std::move(owner), writer_, StoreHold(store_)});
}

void WebKitSessionCookies::listed(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Listing> listing(static_cast<Listing*>(data));
    --listingsInFlight_;
    GList* all = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
    // A failed listing is not an empty store: the file keeps what it has.
    if (all) listing->writer->writeLater(serialize(all));
    g_list_free_full(all, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
    auto self = listing->owner.lock();
    if (!self) return;
    self->listing_ = false;
    if (std::exchange(self->changedSinceListing_, false)) self->save();
}

void WebKitSessionCookies::finishSaves(std::chrono::milliseconds limit) {
    for (WebKitSessionCookies* profile : live_) profile->save();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (listingsInFlight_ > 0 && std::chrono::steady_clock::now() < deadline)
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
}

std::string WebKitSessionCookies::serialize(GList* cookies) {
    // Cookies are small, but a page can make many large ones: those that would not fit
    // what a restore reads are left out.
    std::string bytes = "[";
    std::size_t kept = 0;
    for (GList* item = cookies; item && kept < kMaxCookies; item = item->next) {
        auto* cookie = static_cast<SoupCookie*>(item->data);
        if (soup_cookie_get_expires(cookie)) continue;  // the cookie database keeps it
        const std::string entry = Json{{"name", text(soup_cookie_get_name(cookie))},
                                       {"value", text(soup_cookie_get_value(cookie))},
                                       {"domain", text(soup_cookie_get_domain(cookie))},
                                       {"path", text(soup_cookie_get_path(cookie))},
                                       {"secure", static_cast<bool>(soup_cookie_get_secure(cookie))},
                                       {"httpOnly", static_cast<bool>(soup_cookie_get_http_only(cookie))},
                                       {"sameSite", sameSiteName(soup_cookie_get_same_site_policy(cookie))}}
                                      .dump(-1, ' ', false, Json::error_handler_t::replace);
        if (bytes.size() + entry.size() + 2 > kMaxFileBytes) continue;
        if (kept++ > 0) bytes += ',';
        bytes += entry;
    }
    return bytes + "]";
}

std::vector<SoupCookie*> WebKitSessionCookies::parse(const std::string& bytes) {
    std::vector<SoupCookie*> cookies;
    const Json list = Json::parse(bytes, nullptr, false);
    if (!list.is_array()) return cookies;
    for (const Json& entry : list) {
        if (cookies.size() == kMaxCookies) break;
        const auto name = stringField(entry, "name");
        const auto value = stringField(entry, "value");
        const auto domain = stringField(entry, "domain");
        const auto path = stringField(entry, "path");
        if (!name || !value || !domain || domain->empty() || !path || path->empty()) continue;
        SoupCookie* cookie = soup_cookie_new(name->c_str(), value->c_str(), domain->c_str(), path->c_str(), -1);
        soup_cookie_set_secure(cookie, entry.value("secure", Json(false)) == Json(true));
        soup_cookie_set_http_only(cookie, entry.value("httpOnly", Json(false)) == Json(true));
        soup_cookie_set_same_site_policy(cookie, sameSiteOf(stringField(entry, "sameSite").value_or("none")));
        cookies.push_back(cookie);
    }
    return cookies;
}

}  // namespace pellora
