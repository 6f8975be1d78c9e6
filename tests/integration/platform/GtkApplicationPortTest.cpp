/*
 * Drives a GtkApplicationPort against a real display and checks what its delegates and GTK report
 * back. ScriptedDelegate writes each application callback into a list of strings and cancels a set
 * number of terminate requests, so a test can run the main loop, queue work from the launch
 * callback and compare the exact call sequence afterwards. ForcedTheme swaps GTK_THEME under the
 * desktop's theme, so the appearance tests can read a label's text colour before and after a dark
 * variant. The remaining tests check the window lists and stacking order, sheets and modal alerts,
 * and single-instance claims per identifier and per home directory.
 */
#include "platform/linux/gtk/GtkApplicationPort.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "integration/platform/GtkTestEnvironment.h"
#include "platform/linux/gtk/GtkAlerts.h"

namespace pellora {
namespace {

using testing::iterateUntil;

// Appends one string per callback to calls, in order. It answers false for termination after the
// last window closes, so closing windows alone never leads to a terminate request.
class ScriptedDelegate final : public ApplicationDelegate {
public:
    void applicationDidFinishLaunching() override {
        calls.push_back("launched");
        if (onLaunch) onLaunch();
    }
    // The string records the visibility flag it was given, and it always accepts the reopen.
    bool applicationShouldHandleReopen(bool visible) override {
        calls.push_back(visible ? "reopen(visible)" : "reopen(hidden)");
        return true;
    }
    bool applicationShouldTerminateAfterLastWindowClosed() override { return false; }
    TerminateReply applicationShouldTerminate() override {
        calls.push_back("shouldTerminate");
        // The post-decrement checks the count before lowering it. With cancelsLeft = 1, the first
        // call sees 1 > 0 and cancels, leaving 0. The second sees 0 > 0, answers terminateNow and
        // leaves -1.
        return cancelsLeft-- > 0 ? TerminateReply::terminateCancel : TerminateReply::terminateNow;
    }
    void applicationWillTerminate() override { calls.push_back("willTerminate"); }

    std::vector<std::string> calls;
    int cancelsLeft = 0;
    // Runs inside applicationDidFinishLaunching, after run() has started the loop, so idle sources
    // added from it fire in that same loop.
    std::function<void()> onLaunch;
};

// Answers windowShouldClose from allowClose and counts windowWillClose calls, so a test can refuse
// a close and then check that an accepted close is reported exactly once.
class WindowRecorder final : public NativeWindowDelegate {
public:
    bool windowShouldClose() override { return allowClose; }
    void windowWillClose() override { ++willClose; }
    bool allowClose = true;
    int willClose = 0;
};

class GtkApplicationPortTest : public ::testing::Test {
protected:
    void SetUp() override { PELLORA_REQUIRE_DISPLAY(); }
};

// The first terminate is called synchronously and cancelled. The second is queued as an idle
// source, so it arrives from the running loop after onLaunch returns. Once it is accepted, run()
// returns.
TEST_F(GtkApplicationPortTest, ACancelledTerminateKeepsRunningAndTheNextOneAsksAgain) {
    GtkApplicationPort application("com.pellora.test.terminate");
    ScriptedDelegate delegate;
    delegate.cancelsLeft = 1;
    delegate.onLaunch = [&] {
        application.terminate();  // cancelled: the loop keeps running
        // G_SOURCE_REMOVE fires the source once. Returning G_SOURCE_CONTINUE would call terminate
        // on every idle pass.
        g_idle_add([](gpointer data) -> gboolean {
            static_cast<GtkApplicationPort*>(data)->terminate();
            return G_SOURCE_REMOVE;
        }, &application);
    };
    application.setDelegate(&delegate);
    application.run();
    // willTerminate appears only once, after the second shouldTerminate, so a cancelled request
    // must not reach it.
    EXPECT_EQ(delegate.calls,
              (std::vector<std::string>{"launched", "shouldTerminate", "shouldTerminate", "willTerminate"}));
}

// A sheet on a window and a free-standing modal alert are both left open when termination runs.
// Neither completion handler may fire, and both dialogs must be gone afterwards.
TEST_F(GtkApplicationPortTest, TerminationClosesOpenSheetsAndAModalAlert) {
    GtkApplicationPort application("com.pellora.test.dialogs");
    GtkAlerts alerts;
    ScriptedDelegate delegate;
    bool modalCompleted = false;
    bool sheetCompleted = false;
    std::shared_ptr<NativeWindow> window;
    std::shared_ptr<ModalAlert> modal;
    delegate.onLaunch = [&] {
        window = application.createWindow(WindowOptions{});
        window->makeKeyAndOrderFrontRegardless();
        alerts.beginSheet(*window, AlertSpec{"Quit Pellora?", "", {"Quit", "Cancel"}, 1},
                          [&](int) { sheetCompleted = true; });
        modal = alerts.beginModal(AlertSpec{"Pellora could not be fully uninstalled", "", {"OK", "Cancel"}, 1},
                                  [&](int) { modalCompleted = true; });
        // A terminate request arrives while both wait for an answer.
        g_idle_add([](gpointer data) -> gboolean {
            static_cast<GtkApplicationPort*>(data)->terminate();
            return G_SOURCE_REMOVE;
        }, &application);
    };
    application.setDelegate(&delegate);
    application.run();
    // Termination answers neither: nothing the user did not choose is acted on.
    EXPECT_FALSE(modalCompleted);
    EXPECT_FALSE(sheetCompleted);
    // The shared_ptr keeps the window object alive after run() returns, so its sheet state can
    // still be read.
    EXPECT_FALSE(window->hasAttachedSheet());
    GList* toplevels = gtk_window_list_toplevels();
    // Every toplevel left over is checked, so a surviving sheet or modal dialog fails the test
    // whichever one it is.
    for (GList* item = toplevels; item; item = item->next) EXPECT_FALSE(GTK_IS_DIALOG(item->data));
    g_list_free(toplevels);
    modal->close();  // already gone: nothing to do
    window->close();
}

// The desktop's theme, loaded again with a variant forced as GTK_THEME forces it (GTK reads
// the variable whenever it loads the theme, which a change of theme name makes it do); the
// plain theme comes back at the end.
class ForcedTheme {
public:
    // Reads the theme name once. When the setting is unset, it falls back to "Adwaita" so that
    // load has a name to assign again.
    ForcedTheme() {
        gchar* name = nullptr;
        g_object_get(settings(), "gtk-theme-name", &name, nullptr);
        name_ = name ? name : "Adwaita";
        g_free(name);
    }
    // Restores the unforced theme, so tests that run later start from the desktop's plain theme.
    ~ForcedTheme() { load(nullptr); }
    // Copying is deleted because each copy's destructor would reload the theme again.
    ForcedTheme(const ForcedTheme&) = delete;
    ForcedTheme& operator=(const ForcedTheme&) = delete;

    void load(const char* forced) {
        if (forced) setenv("GTK_THEME", forced, 1);
        else unsetenv("GTK_THEME");
        // The environment variable must be changed before this assignment, because the reload it
        // triggers is when GTK reads GTK_THEME.
        g_object_set(settings(), "gtk-theme-name", name_.c_str(), nullptr);
    }

private:
    static GtkSettings* settings() { return gtk_settings_get_default(); }
    std::string name_;
};

// The colour a shown widget writes in, once GTK has restyled it on its next frame.
GdkRGBA textColourOf(GtkWidget* widget) {
    while (gtk_events_pending()) gtk_main_iteration();
    GdkRGBA colour;
    GtkStyleContext* style = gtk_widget_get_style_context(widget);
    // Passing the widget's current state flags gives the colour for the state it is actually shown
    // in, not the normal state's.
    gtk_style_context_get_color(style, gtk_style_context_get_state(style), &colour);
    return colour;
}

// Takes the mean of the three channels. White text (1, 1, 1) gives 1 and counts as light, while
// text at (0.2, 0.2, 0.2) gives 0.2 and does not. Light text means a dark theme is in effect.
bool isLight(const GdkRGBA& colour) { return (colour.red + colour.green + colour.blue) / 3 > 0.5; }

// Records the label's colour under the plain theme and forces the dark variant. If the text really
// turned light, useLightAppearance must bring back exactly the recorded colour.
TEST_F(GtkApplicationPortTest, WindowsKeepTheLightAppearanceUnderADarkTheme) {
    ForcedTheme theme;
    // A plain themed label: the theme alone decides its colour.
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* label = gtk_label_new("Temporarily unable to connect to Pellora");
    gtk_container_add(GTK_CONTAINER(window), label);
    gtk_widget_show_all(window);
    const GdkRGBA light = textColourOf(label);
    theme.load("Adwaita:dark");
    // Dark text here means the dark variant never took effect, so there is nothing for
    // useLightAppearance to undo.
    if (!isLight(textColourOf(label))) {
        gtk_widget_destroy(window);
        GTEST_SKIP() << "this display's GTK does not apply the dark theme variant, so the fault cannot be shown";
    }

    GtkApplicationPort::useLightAppearance();
    // The light theme's own text colour, as before the dark variant was forced.
    const GdkRGBA shown = textColourOf(label);
    // Compares the printed forms from gdk_rgba_to_string. A mismatch then reads as two colour
    // strings in the failure output.
    const auto text = [](const GdkRGBA& colour) {
        gchar* written = gdk_rgba_to_string(&colour);
        std::string copy = written;
        g_free(written);
        return copy;
    };
    EXPECT_EQ(text(shown), text(light));
    gtk_widget_destroy(window);
}

TEST_F(GtkApplicationPortTest, TellsADarkThemeFromALightOneAsItsWindowsShowIt) {
    // A light theme is left alone by useLightAppearance, so the decision must match what a
    // real window shows, for the light theme and for its forced dark variant (which shows
    // light when an earlier test already laid the light theme over it).
    ForcedTheme theme;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_show_all(window);
    // A null pointer loads the plain theme first, then the dark variant is forced over the same
    // window.
    for (const char* forced : {static_cast<const char*>(nullptr), "Adwaita:dark"}) {
        theme.load(forced);
        // windowsDrawnDark must agree with the colour the window actually shows, judged by isLight
        // on its text. The streamed label names the pass that failed.
        EXPECT_EQ(GtkApplicationPort::windowsDrawnDark(), isLight(textColourOf(window))) << (forced ? forced : "plain");
    }
    gtk_widget_destroy(window);
}

// windows() lists windows in creation order, while orderedWindows() lists them front to back.
TEST_F(GtkApplicationPortTest, ClosingWindowsKeepsTheApplicationAndTheWindowsInOrder) {
    GtkApplicationPort application("com.pellora.test.windows");
    ScriptedDelegate delegate;
    application.setDelegate(&delegate);
    auto first = application.createWindow(WindowOptions{{460, 720}, Size{360, 480}, "Pellora", Color::white(0.98)});
    auto second = application.createWindow(WindowOptions{});
    auto recorder = std::make_shared<WindowRecorder>();
    first->setDelegate(recorder);
    first->makeKeyAndOrderFrontRegardless();
    second->makeKeyAndOrderFrontRegardless();
    EXPECT_EQ(application.windows(), (std::vector<std::shared_ptr<NativeWindow>>{first, second}));
    // second was brought forward last, so it leads the stacking order even though it was created
    // later.
    EXPECT_EQ(application.orderedWindows(), (std::vector<std::shared_ptr<NativeWindow>>{second, first}));
    first->makeKeyAndOrderFrontRegardless();
    EXPECT_EQ(application.orderedWindows().front(), first);

    // A refused close keeps the window; an accepted one tells the delegate once.
    recorder->allowClose = false;
    // One synthesized delete event is sent twice, first while the close is refused and then while
    // it is allowed.
    GdkEvent* event = gdk_event_new(GDK_DELETE);
    gtk_widget_event(GTK_WIDGET(GtkNativeWindow::of(*first).gtkWindow()), event);
    EXPECT_TRUE(first->isVisible());
    recorder->allowClose = true;
    // Together, the accepted delete event and the later close() must report windowWillClose
    // exactly once, and only second must remain listed.
    gtk_widget_event(GTK_WIDGET(GtkNativeWindow::of(*first).gtkWindow()), event);
    gdk_event_free(event);
    first->close();
    EXPECT_EQ(recorder->willClose, 1);
    EXPECT_FALSE(first->isVisible());
    EXPECT_EQ(application.windows(), (std::vector<std::shared_ptr<NativeWindow>>{second}));

    second->close();  // the last window: the delegate answers "keep running"
    EXPECT_TRUE(application.windows().empty());
    // The delegate refuses termination after the last window closes, so closing both windows never
    // asks applicationShouldTerminate.
    EXPECT_EQ(std::count(delegate.calls.begin(), delegate.calls.end(), "shouldTerminate"), 0);
}

// Each appearance setter is read back through its getter. The accessory button must end up as a
// direct child of the window's GTK titlebar widget.
TEST_F(GtkApplicationPortTest, WindowAppearanceAccessoryAndSheets) {
    GtkApplicationPort application("com.pellora.test.appearance");
    auto window = application.createWindow(WindowOptions{});
    window->setTitle("Pellora - This Computer");
    window->setBackgroundColor(Color{0.87, 0.93, 0.99, 1});
    window->setTitlebarAppearsTransparent(true);
    auto accessory = application.views().makeButton("This Computer \u25be", ButtonStyle{});
    window->setTitlebarAccessory(accessory);
    window->makeKeyAndOrderFrontRegardless();
    EXPECT_EQ(window->title(), "Pellora - This Computer");
    EXPECT_EQ(window->backgroundColor(), (Color{0.87, 0.93, 0.99, 1}));
    EXPECT_TRUE(window->titlebarAppearsTransparent());
    GtkWidget* header = gtk_window_get_titlebar(GtkNativeWindow::of(*window).gtkWindow());
    EXPECT_EQ(gtk_widget_get_parent(GtkView::of(*accessory).widget()), header);

    GtkAlerts alerts;
    std::optional<int> chosen;
    EXPECT_FALSE(window->hasAttachedSheet());
    // beginSheet attaches the sheet synchronously, so hasAttachedSheet changes without iterating
    // the loop.
    alerts.beginSheet(*window, AlertSpec{"Could not connect", "", {"OK", "Retry"}}, [&](int index) { chosen = index; });
    EXPECT_TRUE(window->hasAttachedSheet());
    GtkWindow* sheet = nullptr;
    GList* toplevels = gtk_window_list_toplevels();
    // Finds the sheet as the toplevel that is transient for the window. If several match, the last
    // one in the list is taken.
    for (GList* item = toplevels; item; item = item->next) {
        if (gtk_window_get_transient_for(GTK_WINDOW(item->data)) == GtkNativeWindow::of(*window).gtkWindow()) {
            sheet = GTK_WINDOW(item->data);
        }
    }
    g_list_free(toplevels);
    ASSERT_NE(sheet, nullptr);
    // Response id 1 reaches the completion handler as index 1, and answering detaches the sheet in
    // the same call.
    gtk_dialog_response(GTK_DIALOG(sheet), 1);
    EXPECT_EQ(chosen, 1);
    EXPECT_FALSE(window->hasAttachedSheet());
    window->close();
}

TEST_F(GtkApplicationPortTest, ASecondLaunchAsksTheRunningInstanceToReopen) {
    GtkApplicationPort running("com.pellora.test.single");
    ScriptedDelegate delegate;
    running.setDelegate(&delegate);
    // The first port to claim the identifier wins, so a second port with the same identifier fails
    // to claim it and hands over instead.
    ASSERT_TRUE(running.claimSingleInstance());
    GtkApplicationPort later("com.pellora.test.single");
    EXPECT_FALSE(later.claimSingleInstance());
    EXPECT_TRUE(later.handOverToRunningInstance());
    // The handover reaches the running port asynchronously, so the loop runs until the delegate
    // has recorded it. No window was created, so the reopen reports hidden.
    ASSERT_TRUE(iterateUntil([&] { return !delegate.calls.empty(); }));
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"reopen(hidden)"}));
    GtkApplicationPort unrelated("com.pellora.test.other");
    // A port with a different identifier finds no running instance to hand over to.
    EXPECT_FALSE(unrelated.handOverToRunningInstance());
}

TEST_F(GtkApplicationPortTest, RunsInAnotherHomeDirectoryDoNotSeeEachOther) {
    // The original HOME is saved so it can be restored once the test is done.
    const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    // Adding the process id to the directory name keeps parallel test processes from sharing a
    // home.
    const auto otherHome = std::filesystem::temp_directory_path() / ("pellora-home-" + std::to_string(::getpid()));
    std::filesystem::create_directories(otherHome);
    GtkApplicationPort running("com.pellora.test.homes");
    ASSERT_TRUE(running.claimSingleInstance());

    ::setenv("HOME", otherHome.c_str(), 1);
    GtkApplicationPort elsewhere("com.pellora.test.homes");
    EXPECT_FALSE(elsewhere.handOverToRunningInstance());
    // Under the other HOME, the claim held by running is not seen, so this port can claim the same
    // identifier.
    EXPECT_TRUE(elsewhere.claimSingleInstance());
    // The same home reached through another spelling is the same home.
    ::setenv("HOME", (otherHome / "." ).c_str(), 1);
    GtkApplicationPort sameHome("com.pellora.test.homes");
    // elsewhere already holds the claim for this home, so a second claim from the same home fails.
    EXPECT_FALSE(sameHome.claimSingleInstance());
    ::setenv("HOME", savedHome.c_str(), 1);
    std::filesystem::remove_all(otherHome);
}

}  // namespace
}  // namespace pellora
