// Screenshots of a tab on real WebKitGTK: a JPEG of exactly what the view shows, in device
// pixels, delivered later on the loop; a view that shows nothing gives none.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <vector>

#include "integration/platform/AgentBrowserFixture.h"
#include "integration/platform/DecodedJpeg.h"
#include "platform/linux/webkit/WebKitBrowserHost.h"

using namespace pellora;
using namespace pellora::testing;

namespace {

using AgentScreenshotTest = AgentBrowserFixture;

// Close to `expected` within what JPEG's compression moves a flat colour.
void expectColour(const DecodedImage& image, int x, int y, std::array<int, 3> expected) {
    const auto actual = image.at(x, y);
    for (int channel = 0; channel < 3; ++channel)
        EXPECT_NEAR(actual[static_cast<std::size_t>(channel)], expected[static_cast<std::size_t>(channel)], 24)
            << "channel " << channel << " at " << x << "," << y;
}

const Json kJpeg{{"format", "jpeg"}, {"quality", 45}, {"captureBeyondViewport", false}, {"fromSurface", true}};

TEST_F(AgentScreenshotTest, TheJpegShowsThePageInDevicePixels) {
    // A red box over the right half of the top third; white elsewhere.
    server.route("/red", html("<style>html,body{margin:0;background:#fff}</style>"
                              "<div style='position:fixed;left:200px;top:0;width:200px;height:100px;background:#f00'>"
                              "</div>"));
    auto tab = openBrowser(server.url("/red"));
    ASSERT_TRUE(tab->browser);
    const auto answer = call(*tab->browser, "Page.captureScreenshot", kJpeg);
    ASSERT_TRUE(answer.success) << answer.body.dump();
    ASSERT_EQ(answer.body.size(), 1u);
    const std::optional<DecodedImage> image = decodeJpegBase64(answer.body["data"].get<std::string>());
    ASSERT_TRUE(image);

    GtkWidget* view = GTK_WIDGET(viewOf(*tab));
    const int scale = gtk_widget_get_scale_factor(view);
    EXPECT_EQ(image->width, gtk_widget_get_allocated_width(view) * scale);
    EXPECT_EQ(image->height, gtk_widget_get_allocated_height(view) * scale);
    // Normalized points, as an agent's click at a point names them.
    const auto point = [&](double x, double y) {
        return std::pair{static_cast<int>(x * image->width), static_cast<int>(y * image->height)};
    };
    const auto [redX, redY] = point(0.75, 1.0 / 6);
    expectColour(*image, redX, redY, {255, 0, 0});
    const auto [whiteX, whiteY] = point(0.25, 0.75);
    expectColour(*image, whiteX, whiteY, {255, 255, 255});
}

TEST_F(AgentScreenshotTest, AHiddenViewGivesNoScreenshotAndOnlyJpegOfTheViewportIsTaken) {
    server.route("/page", html("<p>hidden"));
    auto hidden = openBrowser(server.url("/page"), true);
    ASSERT_TRUE(hidden->browser);
    const auto answer = call(*hidden->browser, "Page.captureScreenshot", kJpeg);
    EXPECT_FALSE(answer.success);
    EXPECT_TRUE(answer.body["message"].is_string()) << answer.body.dump();

    Json png = kJpeg;
    png["format"] = "png";
    Json beyond = kJpeg;
    beyond["captureBeyondViewport"] = true;
    for (const Json& params : {png, beyond})
        EXPECT_EQ(hidden->browser->executeDevToolsMethod(0, "Page.captureScreenshot", params), 0) << params.dump();
}

TEST_F(AgentScreenshotTest, ABrowserClosedAndDroppedBeforeItsScreenshotAnsweredDeliversNothing) {
    server.route("/page", html("<p>closing"));
    auto tab = openBrowser(server.url("/page"));
    ASSERT_TRUE(tab->browser);
    auto heard = std::make_shared<DevToolsResults>();
    tab->browser->addDevToolsMessageObserver(heard);
    ASSERT_NE(tab->browser->executeDevToolsMethod(0, "Page.captureScreenshot", kJpeg), 0);
    tab->browser->closeBrowser(true);
    tab->browser.reset();
    ASSERT_TRUE(iterateUntil([&] { return tab->closed; }));
    // Another browser's screenshot, asked for after, has come back: the first had its chance.
    auto other = openBrowser(server.url("/page"));
    ASSERT_TRUE(other->browser);
    EXPECT_TRUE(call(*other->browser, "Page.captureScreenshot", kJpeg).success);
    EXPECT_TRUE(heard->results.empty());
}

}  // namespace
