#include "platform/linux/gtk/GtkApplicationPort.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "base/Log.h"

namespace pellora {

namespace {

// The channel of one user and home directory: two runs with different homes (a test next to
// the person's own application) never see each other. The home is hashed (64-bit FNV-1a of
// its resolved path) to keep the abstract socket name short.
std::string instanceChannel(const std::string& base) {
    const char* home = std::getenv("HOME");
    std::error_code error;
    auto resolved = std::filesystem::weakly_canonical(home && *home ? home : g_get_home_dir(), error);
    const std::string path = resolved.string();
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char byte : path) {
        hash ^= byte;
        hash *= 1099511628211ull;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return base + "." + std::to_string(::getuid()) + "." + hex;
}

// Above the theme, below the application's own styles.
void addForWindows(GtkCssProvider* provider) {
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(provider),
                                              GTK_STYLE_PROVIDER_PRIORITY_SETTINGS);
}

}  // namespace

// Light text on a window means a dark window. Themes style the CSS node a toplevel window
// has ("window.background"), not its type name: a path with the type alone matches no
// rule, and its text is GTK's unstyled white.
bool GtkApplicationPort::windowsDrawnDark() {
    GtkWidgetPath* path = gtk_widget_path_new();
    gtk_widget_path_append_type(path, GTK_TYPE_WINDOW);
    gtk_widget_path_iter_set_object_name(path, -1, "window");
    gtk_widget_path_iter_add_class(path, -1, GTK_STYLE_CLASS_BACKGROUND);
    GtkStyleContext* style = gtk_style_context_new();
    gtk_style_context_set_screen(style, gdk_screen_get_default());
    gtk_style_context_set_path(style, path);
    GdkRGBA text;
    gtk_style_context_get_color(style, gtk_style_context_get_state(style), &text);
    g_object_unref(style);
    gtk_widget_path_unref(path);
    return (text.red + text.green + text.blue) / 3 > 0.5;
}

void GtkApplicationPort::useLightAppearance() {
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return;
    g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, nullptr);
    // Most desktops end here. Laying the light theme over itself would only make GTK match
    // every rule twice, for every widget, from the first window on.
    if (!windowsDrawnDark()) return;
    // GTK_THEME ("name:variant") wins over the settings, so name the theme from it first.
    std::string theme;
    if (const char* forced = std::getenv("GTK_THEME"); forced && *forced) {
        theme = forced;
        theme = theme.substr(0, theme.find(':'));
    } else {
        gchar* name = nullptr;
        g_object_get(settings, "gtk-theme-name", &name, nullptr);
        theme = name ? name : "";
        g_free(name);
    }
    if (theme.size() > 5 && theme.ends_with("-dark")) theme.resize(theme.size() - 5);
    GtkCssProvider* light = theme.empty() ? nullptr : gtk_css_provider_get_named(theme.c_str(), nullptr);
    if (light) addForWindows(light);
    // A dark theme with no light variant of its own name: GTK's own light theme.
    if (!light || windowsDrawnDark()) addForWindows(gtk_css_provider_get_named("Adwaita", nullptr));
}

GtkApplicationPort::GtkApplicationPort(std::string instanceName)
    : instanceName_(instanceChannel(instanceName)), loop_(g_main_loop_new(nullptr, FALSE)) {}

GtkApplicationPort::~GtkApplicationPort() {
    *alive_ = false;
    for (guint source : signalSources_) {
        if (GSource* pending = g_main_context_find_source_by_id(nullptr, source)) g_source_destroy(pending);
    }
    if (instanceService_) {
        g_socket_service_stop(instanceService_);
        g_socket_listener_close(G_SOCKET_LISTENER(instanceService_));
        g_object_unref(instanceService_);
    }
    g_main_loop_unref(loop_);
}

GtkApplication* GtkApplicationPort::gtkApplication() {
    // One per process, kept for its life: GIO exports an application's actions under one
    // object path, so a second registered application in the process would fail.
    static GtkApplication* const shared = [] {
        // Not unique: the single-instance channel above decides who runs, not D-Bus. The
        // session manager knows the application by this identifier and asks it before a
        // log-out.
        GtkApplication* application = gtk_application_new("com.pellora.shell", G_APPLICATION_NON_UNIQUE);
        g_object_set(application, "register-session", TRUE, nullptr);
        GError* error = nullptr;
        if (!g_application_register(G_APPLICATION(application), nullptr, &error)) {
            logLine(std::string("[shell] the menu bar's application could not register: ") + error->message);
            g_error_free(error);
        }
        return application;
    }();
    gtkApplication_ = shared;
    return shared;
}

GSocketAddress* GtkApplicationPort::instanceAddress() const {
    return g_unix_socket_address_new_with_type(instanceName_.c_str(), -1, G_UNIX_SOCKET_ADDRESS_ABSTRACT);
}

bool GtkApplicationPort::handOverToRunningInstance() const {
    GSocketClient* client = g_socket_client_new();
    GSocketAddress* address = instanceAddress();
    GSocketConnection* connection =
        g_socket_client_connect(client, G_SOCKET_CONNECTABLE(address), nullptr, nullptr);
    if (connection) {
        g_output_stream_write_all(g_io_stream_get_output_stream(G_IO_STREAM(connection)), "reopen\n", 7, nullptr,
                                  nullptr, nullptr);
        g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
        g_object_unref(connection);
    }
    g_object_unref(address);
    g_object_unref(client);
    return connection != nullptr;
}

bool GtkApplicationPort::claimSingleInstance() {
    if (instanceService_) return true;
    GSocketService* service = g_socket_service_new();
    GSocketAddress* address = instanceAddress();
    const bool claimed = g_socket_listener_add_address(G_SOCKET_LISTENER(service), address, G_SOCKET_TYPE_STREAM,
                                                       G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, nullptr);
    g_object_unref(address);
    if (!claimed) {
        g_object_unref(service);
        return false;
    }
    g_signal_connect(service, "incoming", G_CALLBACK(onIncoming), this);
    g_socket_service_start(service);
    instanceService_ = service;
    return true;
}

gboolean GtkApplicationPort::onIncoming(GSocketService*, GSocketConnection*, GObject*, gpointer self) {
    // Any connection is a later launch asking for a window; answer once the loop is free.
    struct Request {
        GtkApplicationPort* application;
        std::weak_ptr<bool> alive;
    };
    auto* application = static_cast<GtkApplicationPort*>(self);
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* request = static_cast<Request*>(data);
            if (!request->alive.expired()) request->application->reopenRequested();
            return G_SOURCE_REMOVE;
        },
        new Request{application, application->alive_}, [](gpointer data) { delete static_cast<Request*>(data); });
    return FALSE;
}

void GtkApplicationPort::reopenRequested() {
    if (delegate_) delegate_->applicationShouldHandleReopen(hasVisibleWindows());
}

void GtkApplicationPort::run() {
    if (terminated_) return;
    if (delegate_ && !claimSingleInstance()) {
        if (handOverToRunningInstance()) {
            logLine("[shell] another instance is running; asked it to reopen");
            return;
        }
        logLine("[shell] could not claim the single-instance channel; running anyway");
    }
    if (delegate_) {
        signalSources_.push_back(g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                auto* application = static_cast<GtkApplicationPort*>(data);
                if (application->delegate_ && !application->terminated_) {
                    application->delegate_->applicationDidFinishLaunching();
                }
                return G_SOURCE_REMOVE;
            },
            this, nullptr));
    }
    if (!terminated_) g_main_loop_run(loop_);
}

void GtkApplicationPort::terminate() {
    if (terminated_) return;
    if (delegate_) {
        if (delegate_->applicationShouldTerminate() == TerminateReply::terminateCancel) return;
        if (terminated_) return;  // the delegate terminated from inside its answer
        terminated_ = true;
        delegate_->applicationWillTerminate();
    }
    terminated_ = true;
    closeDialogs();
    g_main_loop_quit(loop_);
}

void GtkApplicationPort::closeDialogs() {
    // Alerts, sheets and panels are windows of the application too; a sheet would outlive
    // its hidden window and a modal alert would keep its own loop running.
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item; item = item->next) g_object_ref(item->data);
    for (GList* item = toplevels; item; item = item->next) {
        if (GTK_IS_DIALOG(item->data)) gtk_widget_destroy(GTK_WIDGET(item->data));
        g_object_unref(item->data);
    }
    g_list_free(toplevels);
}

void GtkApplicationPort::activate() {
    auto front = keyWindow();
    if (!front && !order_.empty()) front = mainWindow() ? mainWindow() : orderedWindows().front();
    if (front) gtk_window_present(GtkNativeWindow::of(*front).gtkWindow());
}

std::shared_ptr<NativeWindow> GtkApplicationPort::createWindow(const WindowOptions& options) {
    std::weak_ptr<bool> alive = alive_;
    GtkNativeWindow::Observer observer{
        [this, alive](GtkNativeWindow& window) {
            if (!alive.expired()) windowCameToFront(window);
        },
        [this, alive](GtkNativeWindow& window) {
            if (!alive.expired()) windowClosed(window);
        }};
    auto window = std::make_shared<GtkNativeWindow>(options, std::move(observer), gtkApplication_);
    windows_.push_back(window);
    order_.push_back(window.get());
    return window;
}

void GtkApplicationPort::windowCameToFront(GtkNativeWindow& window) {
    if (std::none_of(windows_.begin(), windows_.end(), [&](const auto& w) { return w.get() == &window; })) {
        windows_.push_back(window.shared_from_this());  // a closed window shown again is open again
    }
    std::erase(order_, &window);
    order_.insert(order_.begin(), &window);
}

void GtkApplicationPort::windowClosed(GtkNativeWindow& window) {
    std::erase(order_, &window);
    auto it = std::find_if(windows_.begin(), windows_.end(), [&](const auto& w) { return w.get() == &window; });
    if (it == windows_.end()) return;
    auto keep = std::move(*it);  // the window is still running its close()
    windows_.erase(it);
    if (windows_.empty() && delegate_ && delegate_->applicationShouldTerminateAfterLastWindowClosed()) terminate();
}

std::vector<std::shared_ptr<NativeWindow>> GtkApplicationPort::windows() const {
    return {windows_.begin(), windows_.end()};
}

std::vector<std::shared_ptr<NativeWindow>> GtkApplicationPort::orderedWindows() const {
    std::vector<std::shared_ptr<NativeWindow>> ordered;
    for (GtkNativeWindow* window : order_) {
        auto it = std::find_if(windows_.begin(), windows_.end(), [&](const auto& w) { return w.get() == window; });
        if (it != windows_.end()) ordered.push_back(*it);
    }
    return ordered;
}

std::shared_ptr<NativeWindow> GtkApplicationPort::keyWindow() const {
    for (const auto& window : windows_) {
        if (window->isKeyWindow()) return window;
    }
    return nullptr;
}

std::shared_ptr<NativeWindow> GtkApplicationPort::mainWindow() const { return keyWindow(); }

bool GtkApplicationPort::hasVisibleWindows() const {
    return std::any_of(windows_.begin(), windows_.end(), [](const auto& window) { return window->isVisible(); });
}

}  // namespace pellora
