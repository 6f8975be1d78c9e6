// What real WebKitGTK pages report through the native browser: a crashed web process,
// popups (never opened), failed loads with their network error numbers, favicons within
// their limits, fullscreen, pointer lock and printing.
#include <gtest/gtest.h>
#include <gtk/gtkunixprint.h>

#include "NativeBrowserFixture.h"
#include "integration/platform/SelfSignedTlsServer.h"
#include "platform/linux/webkit/FaviconDownload.h"
#include "platform/linux/webkit/WebKitBrowserHost.h"

using namespace pellora;
using namespace pellora::testing;

namespace {

using NativeBrowserEventsTest = NativeBrowserFixture;

// The tab's surface sits at the window's top-left corner, so window coordinates such as (200, 150)
// fall inside its 400×300 area.
const Json kBounds{{"x", 0}, {"y", 0}, {"width", 400}, {"height", 300}};

// Reaches through the controller to the WebKitGTK view behind a tab, so tests can drive WebKit
// directly. It yields null when the tab's browser is some other host type.
WebKitWebView* webViewOf(PelloraBrowserNativeController& controller, const std::string& tabId) {
    auto* browser = dynamic_cast<WebKitBrowserHost*>(controller.impl()->tab(tabId)->browser.get());
    return browser ? browser->webView() : nullptr;
}

// Computes the bit-by-bit CRC-32 that PNG chunks carry. `0 - (crc & 1)` is all ones when the low
// bit is set and zero otherwise, so the polynomial is XORed in only for odd values. With empty
// input the start value is simply inverted, giving 0.
std::uint32_t crc32Of(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

// Writes the four bytes most significant first, as PNG stores lengths and sizes; for example,
// 30000 becomes 00 00 75 30.
std::string bigEndian(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

// A PNG chunk holds the data length (not counting the type), the type, the data, and a CRC over
// the type and data only. An IEND chunk is therefore four zero bytes, "IEND", and the CRC of
// "IEND".
std::string pngChunk(const std::string& type, const std::string& data) {
    return bigEndian(static_cast<std::uint32_t>(data.size())) + type + data + bigEndian(crc32Of(type + data));
}

// A decompression bomb's header: a few dozen bytes that declare an image of side × side
// pixels (RGBA), enough to allocate gigabytes if a decoder believed them.
std::string pngDeclaring(std::uint32_t side) {
    // IHDR holds the width, then the height, then five one-byte fields, so the declared size alone
    // says how large the decoded image would be.
    const std::string header = bigEndian(side) + bigEndian(side) + std::string{8, 6, 0, 0, 0};
    const std::string deflatedNothing{0x78, static_cast<char>(0x9C), 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};
    // It is a well-formed file apart from its huge declared size, so a decoder can refuse it only
    // by checking the dimensions before allocating.
    return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", deflatedNothing) +
           pngChunk("IEND", "");
}

// Encodes a real square PNG of one solid colour through gdk-pixbuf, so the decoder sees an image
// it can actually decode.
std::string pngOfSide(int side) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, side, side);
    gdk_pixbuf_fill(pixbuf, 0x3366ccff);
    gchar* buffer = nullptr;
    gsize size = 0;
    gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr);
    std::string png(buffer, size);
    g_free(buffer);
    g_object_unref(pixbuf);
    return png;
}

TEST_F(NativeBrowserEventsTest, AKilledWebProcessIsReportedAsACrash) {
    server.route("/page", ScriptedHttpServer::answer(200, page("Page"), {{"Content-Type", "text/html"}}));
    const std::string tabId = openTab(server.url("/page"), {{"bounds", kBounds}});
    WebKitWebView* view = webViewOf(*controller, tabId);
    ASSERT_TRUE(view);
    // Ends the tab's web process from outside, as a crash would, without the page doing anything.
    webkit_web_view_terminate_web_process(view);
    ASSERT_TRUE(iterateUntil([&] { return !eventsOfType("browser.surfaceCrashed").empty(); }));
    const Json crash = eventsOfType("browser.surfaceCrashed").front();
    EXPECT_EQ(crash["tabId"], tabId);
    // The crash arrives as an event that names the tab, with a fixed code as its data.
    EXPECT_EQ(crash["data"], (Json{{"code", "renderer_terminated"}}));
}

// The page opens one window by script as it loads and another on a mouse press, and records
// whether window.open returned null.
TEST_F(NativeBrowserEventsTest, PopupsNeverOpenAndOnlyAPersonsAreReported) {
    const std::string target = server.url("/target");
    server.route("/opener",
                 ScriptedHttpServer::answer(
                     200,
                     page("Opener", "<style>html,body{margin:0;height:100%}</style><script>"
                                    "window.open('" + server.url("/silent") + "');"
                                    "onmousedown=()=>{document.title='opened:'+(window.open('" + target + "')===null)}"
                                    "</script>"),
                     {{"Content-Type", "text/html"}}));
    server.route("/target", ScriptedHttpServer::answer(200, page("Target"), {{"Content-Type", "text/html"}}));
    const std::string tabId = openTab(server.url("/opener"), {{"bounds", kBounds}});
    // The top-level window count is taken after the tab opens, so any window a popup created would
    // show up as a difference.
    const guint windowsBefore = g_list_length(gtk_window_list_toplevels());

    int originX = 0, originY = 0;
    gdk_window_get_origin(gtk_widget_get_window(window), &originX, &originY);
    // These are screen coordinates: the window's origin plus a point inside the 400×300 surface,
    // so the real click lands on the page and counts as a user gesture.
    const std::string left = std::to_string(originX + 200), top = std::to_string(originY + 150);
    const char* argv[] = {"/usr/bin/xdotool", "mousemove", left.c_str(), top.c_str(), "click", "1", nullptr};
    ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr));

    ASSERT_TRUE(iterateUntil([&] { return !eventsOfType("browser.popupRequested").empty(); }));
    EXPECT_TRUE(iterateUntil([&] { return controller->impl()->tab(tabId)->title == "opened:true"; }))
        << "the page's window.open gets no window";
    const auto popups = eventsOfType("browser.popupRequested");
    // Only the click's popup is reported, with userGesture true; the one opened by script at load
    // leaves no event.
    ASSERT_EQ(popups.size(), 1u) << "the script's own popup at load is dropped silently";
    EXPECT_EQ(popups[0]["data"], (Json{{"url", target}, {"userGesture", true}}));
    // The popup is never loaded: the server sees no request for its address, no window appears,
    // and the tab list still has one tab.
    EXPECT_TRUE(server.requestsFor("/target").empty());
    EXPECT_EQ(g_list_length(gtk_window_list_toplevels()), windowsBefore);
    EXPECT_EQ(send("browser.listTabs", "")["data"]["tabs"].size(), 1u);
}

TEST_F(NativeBrowserEventsTest, AFailedLoadNamesItsNetworkError) {
    server.route("/page", ScriptedHttpServer::answer(200, page("Page"), {{"Content-Type", "text/html"}}));
    const std::string tabId = openTab(server.url("/page"), {{"bounds", kBounds}});
    // The port is expected to have no listener, so the connection is refused and the navigation
    // fails, not the page that was loaded first.
    const std::string refused = "http://127.0.0.1:" + std::to_string(unusedPort()) + "/";
    ASSERT_EQ(send("browser.navigate", tabId, {{"url", refused}})["ok"], true);
    ASSERT_TRUE(iterateUntil([&] { return !eventsOfType("browser.loadFailed").empty(); }));
    EXPECT_EQ(eventsOfType("browser.loadFailed").front()["data"],
              (Json{{"code", "cef_-102"}, {"url", refused}}));
}

TEST_F(NativeBrowserEventsTest, AnUntrustedCertificateIsRefused) {
    SelfSignedTlsServer tls;
    ASSERT_TRUE(tls.ready());
    server.route("/page", ScriptedHttpServer::answer(200, page("Page"), {{"Content-Type", "text/html"}}));
    const std::string tabId = openTab(server.url("/page"), {{"bounds", kBounds}});
    ASSERT_EQ(send("browser.navigate", tabId, {{"url", tls.url("/")}})["ok"], true);
    ASSERT_TRUE(iterateUntil([&] { return !eventsOfType("browser.loadFailed").empty(); }));
    const auto failures = eventsOfType("browser.loadFailed");
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0]["data"], (Json{{"code", "certificate_error"}, {"url", tls.url("/")}}));
    // After a refused certificate the tab still shows the page it had loaded before the
    // navigation.
    EXPECT_TRUE(loadedAt(tabId, server.url("/page"))) << "the refused page is never shown";
}

// WebKitGTK sometimes ends a refused navigation with a bare cancellation instead of its TLS
// report; the browser then checks the certificate itself and reports only a refused one.
TEST_F(NativeBrowserEventsTest, ABareCancellationOfAnHttpsLoadIsReportedOnlyForAnUntrustedCertificate) {
    SelfSignedTlsServer tls;
    ASSERT_TRUE(tls.ready());
    server.route("/page", ScriptedHttpServer::answer(200, page("Page"), {{"Content-Type", "text/html"}}));
    const std::string tabId = openTab(server.url("/page"), {{"bounds", kBounds}});
    WebKitWebView* view = webViewOf(*controller, tabId);
    ASSERT_TRUE(view);
    // Emits load-failed on the view directly, with a plain cancellation error, to imitate
    // WebKitGTK ending the load without its TLS report. It returns whether a handler claimed the
    // signal.
    const auto cancelLoadOf = [&](const std::string& url) {
        GError* cancelled = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "Operation was cancelled");
        gboolean handled = FALSE;
        g_signal_emit_by_name(view, "load-failed", WEBKIT_LOAD_STARTED, url.c_str(), cancelled, &handled);
        g_error_free(cancelled);
        return handled;
    };
    const std::string nobodyListens = "https://127.0.0.1:" + std::to_string(unusedPort()) + "/";
    // Both cancellations are claimed, but only the server whose self-signed certificate fails the
    // check should produce an event; the address nobody listens on yields none.
    EXPECT_TRUE(cancelLoadOf(nobodyListens));
    EXPECT_TRUE(cancelLoadOf(tls.url("/")));

    ASSERT_TRUE(iterateUntil([&] { return !eventsOfType("browser.loadFailed").empty(); }));
    const auto failures = eventsOfType("browser.loadFailed");
    // Exactly one failure, so the cancellation against the unreachable address did not turn into a
    // report as well.
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0]["data"], (Json{{"code", "certificate_error"}, {"url", tls.url("/")}}));
}

TEST_F(NativeBrowserEventsTest, ThePagesIconBecomesItsFavicon) {
    server.route("/page", ScriptedHttpServer::answer(200, page("Page", "<link rel=icon href=/icon.png><p>icon"),
                                                     {{"Content-Type", "text/html"}}));
    server.route("/icon.png", ScriptedHttpServer::answer(200, pngOfSide(16), {{"Content-Type", "image/png"}}));
    const std::string tabId = openTab(server.url("/page"), {{"bounds", kBounds}});
    ASSERT_TRUE(iterateUntil([&] { return !controller->impl()->tab(tabId)->faviconUrl.empty(); }));
    // The favicon is handed on as a PNG data URL, not as the icon's own address, and the latest
    // navigationChanged event carries that same value.
    EXPECT_EQ(controller->impl()->tab(tabId)->faviconUrl.rfind("data:image/png;base64,iVBORw0KGgo", 0), 0u);
    EXPECT_EQ(eventsOfType("browser.navigationChanged").back()["data"]["faviconUrl"],
              controller->impl()->tab(tabId)->faviconUrl);
}

TEST_F(NativeBrowserEventsTest, FaviconsAreDecodedOnlyWithinTheSizeAnIconCanHave) {
    const struct {
        const char* name;
        std::string bytes;
        // Zero in this field means decode is expected to refuse the bytes, so the check compares
        // against 0 when no image comes back.
        int side;  // 0: refused
    } cases[] = {
        {"a small icon", pngOfSide(32), 32},
        {"the largest side", pngOfSide(FaviconDownload::kMaxSide), FaviconDownload::kMaxSide},
        {"one pixel too wide", pngOfSide(FaviconDownload::kMaxSide + 1), 0},
        {"a 30000-pixel image in a few dozen bytes", pngDeclaring(30000), 0},
        {"no image at all", "<html>not an icon</html>", 0},
    };
    for (const auto& c : cases) {
        const auto image = FaviconDownload::decode(c.bytes);
        EXPECT_EQ(image ? image->pixelWidth : 0, c.side) << c.name;
        // Anything that is accepted comes back re-encoded as PNG, whatever bytes it was given.
        if (image) EXPECT_EQ(image->png.rfind("\x89PNG", 0), 0u) << c.name;
    }
}

TEST_F(NativeBrowserEventsTest, AFaviconBodyOverAMebibyteIsDroppedUndecoded) {
    // A real icon with a long tail: decoded whole it would show, so only the cap refuses it.
    const std::string padded = pngOfSide(16) + std::string(FaviconDownload::kMaxBodyBytes, '\0');
    ASSERT_TRUE(FaviconDownload::decode(padded));
    server.route("/huge.png", ScriptedHttpServer::answer(200, padded, {{"Content-Type", "image/png"}}));
    server.route("/small.png", ScriptedHttpServer::answer(200, pngOfSide(16), {{"Content-Type", "image/png"}}));
    std::map<std::string, std::optional<BrowserImage>> answers;
    // Both downloads run at once. `path` points to a string literal, so the callback can use it
    // after the loop has moved on.
    for (const char* path : {"/huge.png", "/small.png"})
        FaviconDownload::start(server.url(path), [&answers, path](const std::string&, int status,
                                                                  std::optional<BrowserImage> image) {
            EXPECT_EQ(status, 200) << path;
            answers[path] = std::move(image);
        });
    ASSERT_TRUE(iterateUntil([&] { return answers.size() == 2; }));
    // The oversized body still reports status 200 but delivers no image; the small one decodes to
    // 16 pixels wide.
    EXPECT_FALSE(answers["/huge.png"]);
    ASSERT_TRUE(answers["/small.png"]);
    EXPECT_EQ(answers["/small.png"]->pixelWidth, 16);
}

// Scripts run from the test carry a user gesture, which fullscreen and pointer lock need.
TEST_F(NativeBrowserEventsTest, ATabsFullscreenRequestIsReported) {
    server.route("/page", ScriptedHttpServer::answer(200, page("Page"), {{"Content-Type", "text/html"}}));
    const std::string tabId = openTab(server.url("/page"), {{"bounds", kBounds}});
    WebKitWebView* view = webViewOf(*controller, tabId);
    ASSERT_TRUE(view);
    // The script's result is ignored: the request only has to reach the browser, which reports it
    // as an event.
    webkit_web_view_evaluate_javascript(view, "document.documentElement.requestFullscreen()", -1, nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    ASSERT_TRUE(iterateUntil([&] { return !eventsOfType("browser.fullscreenRequested").empty(); }));
    EXPECT_EQ(eventsOfType("browser.fullscreenRequested").front()["data"], (Json{{"fullscreen", true}}));
}

TEST_F(NativeBrowserEventsTest, APagesPointerLockIsRefused) {
    server.route("/page", ScriptedHttpServer::answer(
                              200,
                              page("Page", "<script>"
                                           "document.onpointerlockchange=()=>{document.title='pointer:locked'};"
                                           "document.onpointerlockerror=()=>{document.title='pointer:refused'};"
                                           "</script><p>page"),
                              {{"Content-Type", "text/html"}}));
    const std::string tabId = openTab(server.url("/page"), {{"bounds", kBounds}});
    WebKitWebView* view = webViewOf(*controller, tabId);
    ASSERT_TRUE(view);
    // WebKit would grant it: nobody asks the person, so the page never captures the pointer.
    webkit_web_view_evaluate_javascript(view, "document.body.requestPointerLock()", -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
    // A reference to the tab's live title, so each check in the loop below sees the latest value
    // the page set.
    const std::string& title = controller->impl()->tab(tabId)->title;
    // The test waits for either outcome, so a granted lock would show up as a wrong title rather
    // than a timeout.
    ASSERT_TRUE(iterateUntil([&] { return title.rfind("pointer:", 0) == 0; })) << title;
    EXPECT_EQ(title, "pointer:refused");
}

// Returns a visible GTK print dialog among the top-level windows, or null when none is showing.
GtkWidget* printDialogOpen() {
    GList* toplevels = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* item = toplevels; item; item = item->next)
        if (GTK_IS_PRINT_UNIX_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data)))
            found = GTK_WIDGET(item->data);
    // Only the list is freed; the widgets in it are not released here.
    g_list_free(toplevels);
    return found;
}

TEST_F(NativeBrowserEventsTest, PrintShowsItsDialogOverTheWindowWithoutWaitingForIt) {
    server.route("/page", ScriptedHttpServer::answer(200, page("Page"), {{"Content-Type", "text/html"}}));
    const std::string tabId = openTab(server.url("/page"), {{"bounds", kBounds}});

    // The command answers while the dialog is still up: nothing waits for the person.
    EXPECT_EQ(send("browser.print", tabId), (Json{{"ok", true}}));
    GtkWidget* dialog = nullptr;
    // The dialog appears on a later main-loop turn, after the command has already answered.
    ASSERT_TRUE(iterateUntil([&] { return (dialog = printDialogOpen()) != nullptr; }));
    // The dialog must be transient for the test's window, so it sits over that window.
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), GTK_WINDOW(window));
    // Cancelling by hand stands in for the person, and the dialog must be gone as soon as it
    // returns.
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    EXPECT_FALSE(printDialogOpen());

    // Confirmed only after its tab closed, it prints nothing and nothing breaks.
    EXPECT_EQ(send("browser.print", tabId), (Json{{"ok", true}}));
    ASSERT_TRUE(iterateUntil([&] { return (dialog = printDialogOpen()) != nullptr; }));
    ASSERT_EQ(send("browser.closeTab", tabId)["ok"], true);
    ASSERT_TRUE(iterateUntil([&] { return controller->impl()->tab(tabId) == nullptr; }));
    // Confirming only after the tab is gone must neither print nor fail, and it still closes the
    // dialog.
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    EXPECT_FALSE(printDialogOpen());
}

}  // namespace
