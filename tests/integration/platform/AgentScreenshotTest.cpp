// Screenshots of a tab on real WebKitGTK: a JPEG of exactly what the view shows, in device
// pixels, delivered later on the loop; a view that shows nothing gives none.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <vector>

#include <jpeglib.h>

#include "integration/platform/AgentBrowserFixture.h"
#include "platform/linux/webkit/WebKitBrowserHost.h"

using namespace pellora;
using namespace pellora::testing;

namespace {

using AgentScreenshotTest = AgentBrowserFixture;

struct DecodedImage {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
    std::array<int, 3> at(int x, int y) const {
        const auto* pixel = &rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3];
        return {pixel[0], pixel[1], pixel[2]};
    }
};

std::optional<std::string> base64Decode(const std::string& text) {
    gsize size = 0;
    guchar* bytes = g_base64_decode(text.c_str(), &size);
    if (!bytes) return std::nullopt;
    std::string decoded(reinterpret_cast<const char*>(bytes), size);
    g_free(bytes);
    return decoded;
}

std::optional<DecodedImage> decodeJpeg(const std::string& jpeg) {
    if (jpeg.size() < 4 || static_cast<unsigned char>(jpeg[0]) != 0xFF || static_cast<unsigned char>(jpeg[1]) != 0xD8)
        return std::nullopt;
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(jpeg.data()), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    DecodedImage image{static_cast<int>(info.output_width), static_cast<int>(info.output_height), {}};
    image.rgb.resize(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = &image.rgb[static_cast<std::size_t>(info.output_scanline) * static_cast<std::size_t>(image.width) * 3];
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return image;
}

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
    const std::optional<std::string> jpeg = base64Decode(answer.body["data"].get<std::string>());
    ASSERT_TRUE(jpeg);
    const std::optional<DecodedImage> image = decodeJpeg(*jpeg);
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
