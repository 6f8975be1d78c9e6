// The session cookie file: what a save keeps, what a restore accepts from a file that may
// have been damaged or written by hand, and what a shutdown still saves.
#include "platform/linux/webkit/WebKitSessionCookies.h"

#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <string>

#include "base/Files.h"
#include "base/Json.h"
#include "integration/platform/CookieStoreReady.h"
#include "integration/platform/GtkTestEnvironment.h"
#include "integration/platform/TempHome.h"
#include "platform/linux/glib/GLibEventLoop.h"
#include "platform/linux/webkit/WebKitRequestContext.h"

namespace pellora {
namespace {

// Owns the cookies added to it and frees each one, and the list, when it goes out of scope.
struct CookieList {
    GList* list = nullptr;
    ~CookieList() { g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free)); }
    void add(SoupCookie* cookie) { list = g_list_append(list, cookie); }
};

// Builds "name=value@domainpath" plus " secure", " httponly" and " strict" flags, with each entry
// ending in ";". Each cookie is freed once described, so a vector from parse must not be used
// afterwards.
std::string describe(const std::vector<SoupCookie*>& cookies) {
    std::string text;
    for (SoupCookie* cookie : cookies) {
        text += std::string(soup_cookie_get_name(cookie)) + "=" + soup_cookie_get_value(cookie) + "@" +
                soup_cookie_get_domain(cookie) + soup_cookie_get_path(cookie) +
                (soup_cookie_get_secure(cookie) ? " secure" : "") + (soup_cookie_get_http_only(cookie) ? " httponly" : "") +
                (soup_cookie_get_same_site_policy(cookie) == SOUP_SAME_SITE_POLICY_STRICT ? " strict" : "") + ";";
        soup_cookie_free(cookie);
    }
    return text;
}

TEST(WebKitSessionCookiesTest, OnlySessionCookiesAreSavedAndComeBackAsTheyWere) {
    CookieList cookies;
    SoupCookie* login = soup_cookie_new("login", "bravo", "app.example.test", "/", -1);
    soup_cookie_set_secure(login, TRUE);
    soup_cookie_set_http_only(login, TRUE);
    soup_cookie_set_same_site_policy(login, SOUP_SAME_SITE_POLICY_STRICT);
    cookies.add(login);
    // A max-age of 3600 makes this a persistent cookie, left out of the file; the other two use
    // -1, a session cookie.
    cookies.add(soup_cookie_new("remembered", "1", "app.example.test", "/", 3600));  // the database keeps it
    cookies.add(soup_cookie_new("theme", "dark", ".example.test", "/docs", -1));

    const std::string file = WebKitSessionCookies::serialize(cookies.list);
    // Only the two session cookies come back, in order, with the secure, http-only and strict
    // flags of "login" intact.
    EXPECT_EQ(describe(WebKitSessionCookies::parse(file)),
              "login=bravo@app.example.test/ secure httponly strict;theme=dark@.example.test/docs;");
}

// In the last case, non-objects are skipped, "a" (numeric value) and "b" (empty domain) are
// dropped, and "c" is kept but without its non-boolean "secure".
TEST(WebKitSessionCookiesTest, ADamagedFileRestoresOnlyWhatIsACookie) {
    const struct {
        const char* name;
        std::string bytes;
        std::string restored;
    } cases[] = {
        {"empty", "", ""},
        {"not JSON", "{{{", ""},
        {"an object, not a list", R"({"name":"a"})", ""},
        {"entries of the wrong kind",
         R"([1, "x", null, {"name":"a","value":2,"domain":"h","path":"/"}, {"name":"b","value":"v","domain":"","path":"/"},
             {"name":"c","value":"v","domain":"h","path":"/","secure":"yes"}])",
         "c=v@h/;"},
    };
    for (const auto& c : cases) EXPECT_EQ(describe(WebKitSessionCookies::parse(c.bytes)), c.restored) << c.name;

    Json many = Json::array();
    // Five valid entries beyond the limit are read back as exactly kMaxCookies cookies.
    for (std::size_t i = 0; i < WebKitSessionCookies::kMaxCookies + 5; ++i)
        many.push_back(Json{{"name", "n" + std::to_string(i)}, {"value", "v"}, {"domain", "h"}, {"path", "/"}});
    EXPECT_EQ(WebKitSessionCookies::parse(many.dump()).size(), WebKitSessionCookies::kMaxCookies);
}

TEST(WebKitSessionCookiesTest, ASaveFitsTheSizeARestoreReads) {
    CookieList cookies;
    const std::string big(4000, 'v');
    // 600 cookies with 4000-byte values are meant to overflow the file limit, so serialize has to
    // leave some out.
    for (int i = 0; i < 600; ++i) cookies.add(soup_cookie_new(("n" + std::to_string(i)).c_str(), big.c_str(), "h", "/", -1));
    const std::string file = WebKitSessionCookies::serialize(cookies.list);
    EXPECT_LE(file.size(), WebKitSessionCookies::kMaxFileBytes);
    // Only what does not fit is left out: the file is full to within one cookie.
    EXPECT_GT(file.size() + 4100, WebKitSessionCookies::kMaxFileBytes);
    const auto restored = WebKitSessionCookies::parse(file);
    EXPECT_GT(restored.size(), 200u);
    // Called only so that the restored cookies are freed.
    describe(restored);
}

TEST(WebKitSessionCookiesTest, ACookieSetJustBeforeShutdownIsKept) {
    PELLORA_REQUIRE_DISPLAY();
    GLibEventLoop loop;
    MainLoopScope scope(loop);
    testing::TempDir profile;
    auto context = std::make_shared<WebKitRequestContext>(profile.path(), true);
    context->decideSandbox(false);
    auto ready = std::make_shared<testing::CookieStoreReady>();
    // The cookie store must be ready before a cookie is added, or the add could race its setup.
    ASSERT_TRUE(context->getCookieManager(ready));
    ASSERT_TRUE(testing::iterateUntil([&] { return ready->done; }));

    // The shutdown comes before WebKit has announced the change: nothing runs the loop
    // between the cookie and the end of the profile.
    WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(context->context());
    g_object_ref(data);  // WebKit fails when its store goes before a call on it has answered
    SoupCookie* late = soup_cookie_new("late", "kept", "app.example.test", "/", -1);
    bool added = false;
    // The add answers asynchronously through the loop; the flag points at a local that outlives
    // the wait below.
    webkit_cookie_manager_add_cookie(
        webkit_website_data_manager_get_cookie_manager(data), late, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer flag) {
            webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
            *static_cast<bool*>(flag) = true;
        },
        &added);
    soup_cookie_free(late);
    // The saves are finished and the context dropped before the loop has run, so the change is
    // still pending when the profile ends.
    WebKitSessionCookies::finishSaves(std::chrono::seconds(10));
    context.reset();
    ASSERT_TRUE(testing::iterateUntil([&] { return added; }));

    // Reads at most kMaxFileBytes and yields an empty string on any status other than ok, so the
    // wait below keeps polling while the file is missing or unreadable.
    const auto saved = [&] {
        const FileContents file = readWholeFile(profile.path() / "SessionCookies", WebKitSessionCookies::kMaxFileBytes);
        return file.status == FileReadStatus::ok ? file.bytes : std::string();
    };
    ASSERT_TRUE(testing::iterateUntil([&] { return saved().find("late") != std::string::npos; }))
        << "saved: " << saved();
    EXPECT_EQ(describe(WebKitSessionCookies::parse(saved())), "late=kept@app.example.test/;");
    // Drops the extra reference only now, after the add has answered.
    g_object_unref(data);
}

}  // namespace
}  // namespace pellora
