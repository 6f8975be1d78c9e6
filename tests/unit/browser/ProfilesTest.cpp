/*
 * Tests how profile scopes map onto storage and request contexts over the fake engine. A scope
 * string picks a directory under the profiles root, named by its SHA-256 hex digest, with private
 * modes, and one request context that every window on that scope shares. Activation can fail on
 * the scope's length, the context, its cookie store or the directory, and a failed switch leaves
 * the window with no scope. Once a profile's cookie store is ready, form suggestions must be
 * turned off before any browser is created for it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "BrowserFixture.h"
#include "base/Log.h"

using namespace pellora;
using namespace pellora::testing;

namespace {

using ProfilesTest = BrowserTest;

// Masks with 0777 so that only the permission bits are compared, not the file-type bits that
// st_mode also holds.
mode_t modeOf(const std::filesystem::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

TEST_F(ProfilesTest, EachScopeGetsItsOwnPrivateDirectoryAndContext) {
    createTab();
    // The directory is named after the digest of the scope, not the scope text itself, so any
    // scope string gives one fixed-length path component.
    const auto directory = profilesRoot() / sha256Hex("anonymous");
    ASSERT_EQ(engine.contexts.size(), 1u);
    EXPECT_EQ(engine.contexts[0]->settings.cachePath, directory.string());
    EXPECT_TRUE(engine.contexts[0]->settings.persistSessionCookies);
    EXPECT_EQ(modeOf(directory), 0700u);
    EXPECT_EQ(modeOf(directory / "Sessions"), 0700u);
    EXPECT_EQ(modeOf(sessionFile()), 0600u);
    EXPECT_EQ(*controller->impl()->sessionFilePath, sessionFile().string());

    // The empty scope is the anonymous one: no switch.
    createTab(*controller, "about:blank", "");
    // Still one context: the empty scope resolved to the anonymous profile that is already active,
    // so nothing was created.
    EXPECT_EQ(engine.contexts.size(), 1u);

    // A new scope gets a second context whose cache path is its own digest directory.
    createTab(*controller, "about:blank", "remote:ABC:work");
    ASSERT_EQ(engine.contexts.size(), 2u);
    EXPECT_EQ(engine.contexts[1]->settings.cachePath, (profilesRoot() / sha256Hex("remote:ABC:work")).string());
}

TEST_F(ProfilesTest, ActivationErrors) {
    EXPECT_EQ(errorOf(send("browser.createTab", "", Json{{"profileScope", std::string(4097, 's')}})),
              "invalid_profile_scope");
    // 4096 UTF-16 units are allowed; "€" is one unit in three bytes.
    std::string euros;
    // 4096 euro signs are 12288 bytes yet pass, while 4097 ASCII bytes fail, so the limit is not
    // counted in bytes.
    for (int i = 0; i < 4096; ++i) euros += "\xE2\x82\xAC";
    EXPECT_EQ(errorOf(send("browser.createTab", "", Json{{"profileScope", euros}})), "ok");

    // Each refusal is switched off again before the next case, so every case stops at a different
    // step of activation.
    engine.refuseContexts = true;
    EXPECT_EQ(errorOf(send("browser.createTab", "", Json{{"profileScope", "b"}})), "profile_context_failed");
    engine.refuseContexts = false;
    engine.contextsHaveCookieStores = false;
    EXPECT_EQ(errorOf(send("browser.createTab", "", Json{{"profileScope", "c"}})), "profile_cookie_store_failed");

    // A file where the profiles root should be.
    std::filesystem::create_directories(profilesRoot());
    // A regular file sits where scope "d"'s directory would go, so the directory cannot be
    // created.
    std::ofstream(profilesRoot() / sha256Hex("d")) << "in the way";
    EXPECT_EQ(errorOf(send("browser.createTab", "", Json{{"profileScope", "d"}})), "profile_directory_failed");
}

TEST_F(ProfilesTest, ReadyProfileTurnsFormSuggestionsOffOrRefusesToLoad) {
    const std::string tabId = createTab("https://example.com/");
    mount(tabId);
    // Readiness of the cookie stores is what writes the autofill preference off and sets both
    // flags.
    engine.makeCookieStoresReady();
    EXPECT_TRUE(controller->impl()->profileReady);
    EXPECT_TRUE(controller->impl()->formSuggestionsDisabled);
    EXPECT_EQ(engine.contexts[0]->preferences["autofill.profile_enabled"], false);

    // A profile that cannot turn them off never creates a browser.
    LogCapture log;
    auto other = makeController("window_2");
    const std::string blocked = createTab(*other, "https://example.com/a", "blocked");
    // Set on the context that createTab just made for the "blocked" scope, after creation but
    // before readiness.
    engine.contexts.back()->refusePreferenceWrites = "read only";
    mount(*other, blocked, "surface_2", "blocked");
    // Cleared so that events[0] below is the load failure and nothing older.
    events.clear();
    engine.makeCookieStoresReady();
    EXPECT_TRUE(log.contains("[Browser] Could not disable form suggestions: read only"));
    // Only the first window's browser exists: the blocked tab never got one.
    EXPECT_EQ(engine.creations.size(), 1u);
    ASSERT_EQ(eventsOfType("browser.loadFailed").size(), 1u);
    EXPECT_EQ(events[0]["data"], (Json{{"code", "profile_form_suggestions_unavailable"}, {"url", "https://example.com/a"}}));
    EXPECT_EQ(events[0]["windowId"], "window_2");
    // The blocked state persists: navigating, reloading and opening another tab on the same scope
    // are all refused with the same code.
    EXPECT_EQ(errorOf(send(*other, "browser.navigate", blocked, Json{{"url", "https://example.com/"}})),
              "profile_form_suggestions_unavailable");
    EXPECT_EQ(errorOf(send(*other, "browser.reload", blocked)), "profile_form_suggestions_unavailable");
    EXPECT_EQ(errorOf(send(*other, "browser.createTab", "", Json{{"profileScope", "blocked"}})),
              "profile_form_suggestions_unavailable");
}

TEST_F(ProfilesTest, SwitchingScopesClosesTheOldBrowsersQuietlyAndForgetsAStaleReadiness) {
    const std::string first = openTab("https://a.example/");
    FakeBrowserHost& browser = browserOf(first);
    events.clear();

    const std::string second = createTab(*controller, "https://b.example/", "B");
    // Exactly one close request reached the old browser.
    EXPECT_EQ(browser.closeRequests, std::vector<bool>{true});
    EXPECT_FALSE(controller->impl()->tab(first));
    // The close is quiet: no event reaches the page about the tab that went away.
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(controller->impl()->profileReady);

    // Back to A before B got ready: B's late readiness is ignored; A's tab comes back
    // only when the page mounts it again.
    auto staleContext = engine.contexts.back();
    createTab(*controller, "about:blank", "anonymous");
    staleContext->makeCookieStoreReady();
    EXPECT_FALSE(controller->impl()->profileReady);
    EXPECT_FALSE(controller->impl()->tab(first));
    EXPECT_FALSE(controller->impl()->tab(second));
    // Remounting recreates the tab with its URL.
    mount(first);
    ASSERT_TRUE(controller->impl()->tab(first));
    EXPECT_EQ(controller->impl()->tab(first)->currentUrl, "https://a.example/");
}

TEST_F(ProfilesTest, WindowsOfOneScopeShareItsContextAndAFailedSwitchLeavesNoScopeBehind) {
    createTab();
    auto other = makeController("window_2");
    createTab(*other);
    // One context per profile directory: two would not see each other's cookies.
    ASSERT_EQ(engine.contexts.size(), 1u);
    // Both windows hold the same context, not just equal settings.
    EXPECT_EQ(other->impl()->requestContext, controller->impl()->requestContext);

    engine.refuseContexts = true;
    // The failed switch clears both the scope and the context instead of keeping the old ones.
    EXPECT_EQ(errorOf(send(*other, "browser.createTab", "", Json{{"profileScope", "b"}})), "profile_context_failed");
    EXPECT_FALSE(other->impl()->activeProfileScope);
    EXPECT_FALSE(other->impl()->requestContext);

    // Back on the first scope, the window is whole again rather than stuck without a context.
    engine.refuseContexts = false;
    // Going back to the default scope re-activates anonymous and rejoins the shared context.
    createTab(*other);
    EXPECT_EQ(other->impl()->activeProfileScope, "anonymous");
    EXPECT_EQ(other->impl()->requestContext, controller->impl()->requestContext);
}

}  // namespace
