// The address a real WebKitGTK browser reports: a page's once it is shown (committed),
// changes made in place (fragments, pushState), and never the address of a request that
// brings nothing to show.
#include <gtest/gtest.h>

#include "integration/platform/AgentBrowserFixture.h"
#include "platform/linux/webkit/WebKitBrowserHost.h"

using namespace pellora;
using namespace pellora::testing;

namespace {

using BrowserAddressTest = AgentBrowserFixture;

// A 204 shows nothing, so the address stays /first and is reported again. A fragment change and a
// pushState each report in place, before a real navigation to /second.
TEST_F(BrowserAddressTest, OnlyAddressesThatAreShownAreReported) {
    server.route("/first", html("<p>first"));
    server.route("/second", html("<p>second"));
    server.route("/nothing", ScriptedHttpServer::answer(204, ""));
    auto tab = openBrowser(server.url("/first"));
    ASSERT_TRUE(tab->browser);
    WebKitWebView* view = viewOf(*tab);
    EXPECT_EQ(tab->addresses, (std::vector<std::string>{server.url("/first")}));

    tab->browser->loadUrl(server.url("/nothing"));
    // Waits for the server to have seen /nothing, the view to stop loading and a second report, so
    // the check below sees the settled list.
    ASSERT_TRUE(iterateUntil([&] {
        return !server.requestsFor("/nothing").empty() && !webkit_web_view_is_loading(view) &&
               tab->addresses.size() >= 2;
    }));

    EXPECT_EQ(tab->addresses, (std::vector<std::string>{server.url("/first"), server.url("/first")}))
        << "a request that brings nothing leaves the page's address, told again to whoever took the request's";

    // Set from the page's world and reported with the fragment, as /first#part.
    pageValue(view, "(location.hash = 'part', 0)");
    ASSERT_TRUE(iterateUntil([&] { return tab->addresses.size() == 3; }));
    // Reported as the pushed path, /pushed, with no new load.
    pageValue(view, "(history.pushState({}, '', '/pushed'), 0)");
    ASSERT_TRUE(iterateUntil([&] { return tab->addresses.size() == 4; }));

    tab->browser->loadUrl(server.url("/second"));
    ASSERT_TRUE(iterateUntil([&] { return tab->addresses.size() == 5; }));
    EXPECT_EQ(tab->addresses, (std::vector<std::string>{server.url("/first"), server.url("/first"),
                                                        server.url("/first#part"), server.url("/pushed"),
                                                        server.url("/second")}));
}

}  // namespace
