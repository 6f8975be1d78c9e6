/*
 * Checks that WebKit's web and network process programs are present, turns the app's command line
 * and settings into the options every browser is built with, and starts the bubblewrap probe.
 * Request contexts and browsers are only made between initialize and shutdown, as initialized_
 * gates both. Each profile gets the probe's verdict through a weak hold, so one freed before the
 * answer is skipped. Shutdown waits a bounded time for session cookie saves.
 */
#include "platform/linux/webkit/WebKitBrowserEngine.h"

#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>

#include "platform/linux/gtk/GtkSaveFileChooser.h"
#include "platform/linux/webkit/WebKitRequestContext.h"
#include "platform/linux/webkit/WebKitSessionCookies.h"

namespace pellora {

namespace {

// The network process answers a cookie listing within milliseconds; this only bounds a
// hung one.
constexpr std::chrono::milliseconds kSessionCookieSaveWait{2000};

}  // namespace

// An unset or empty variable falls back to the directory fixed at build time.
std::filesystem::path WebKitBrowserEngine::standardProcessDirectory() {
    // WebKit itself honours this variable when it starts its processes.
    if (const char* overridden = std::getenv("WEBKIT_EXEC_PATH"); overridden && *overridden) return overridden;
    return PELLORA_WEBKIT_PROCESS_DIR;
}

WebKitBrowserEngine::WebKitBrowserEngine(std::filesystem::path processDirectory, std::filesystem::path bwrapProgram,
                                         std::shared_ptr<SaveFileChooser> saveChooser)
    : processDirectory_(std::move(processDirectory)), sandboxProbe_(std::move(bwrapProgram)) {
    // A null chooser means downloads use GTK's own save dialog.
    browserOptions_.saveChooser = saveChooser ? std::move(saveChooser) : std::make_shared<GtkSaveFileChooser>();
}

bool WebKitBrowserEngine::load() {
    std::error_code error;
    // The error code keeps a failed lookup from throwing; it simply counts as a missing program.
    return std::filesystem::is_regular_file(processDirectory_ / "WebKitWebProcess", error) &&
           std::filesystem::is_regular_file(processDirectory_ / "WebKitNetworkProcess", error);
}

bool WebKitBrowserEngine::initialize(const BrowserEngineSettings& settings, BrowserEngineApp& app) {
    BrowserCommandLine commandLine;
    app.onBeforeCommandLineProcessing(commandLine);
    browserOptions_.denyNotifications = commandLine.hasSwitch("disable-notifications");
    browserOptions_.backgroundColor = settings.backgroundColor;
    // Usually answered long before the page's first tab asks for a profile; a profile made
    // sooner holds its browsers back until the answer is in.
    sandboxProbe_.start();
    initialized_ = true;
    return true;
}

void WebKitBrowserEngine::runMessageLoopFor(Duration duration) {
    const auto deadline = std::chrono::steady_clock::now() + duration;
    bool due = false;
    // duration_cast truncates, so 1.9 ms becomes a 1 ms timer; the steady_clock deadline still
    // bounds the loop.
    const guint timer = g_timeout_add(static_cast<guint>(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count()),
                                      [](gpointer data) -> gboolean {
                                          *static_cast<bool*>(data) = true;
                                          return G_SOURCE_REMOVE;
                                      },
                                      &due);
    while (!due && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
    // The timer writes into the local `due`; left armed, it would fire after this frame is gone.
    if (!due) g_source_remove(timer);
}

std::string WebKitBrowserEngine::version() const {
    return "WebKitGTK " + std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) +
           "." + std::to_string(webkit_get_micro_version());
}

std::shared_ptr<BrowserRequestContext> WebKitBrowserEngine::createRequestContext(const RequestContextSettings& settings) {
    if (!initialized_ || settings.cachePath.empty()) return nullptr;
    auto context = std::make_shared<WebKitRequestContext>(settings.cachePath, settings.persistSessionCookies);
    // Runs once the probe answers, possibly after this call returns.
    sandboxProbe_.whenAnswered([weak = std::weak_ptr<WebKitRequestContext>(context)](bool sandboxWorks) {
        if (auto profile = weak.lock()) profile->decideSandbox(sandboxWorks);
    });
    return context;
}

void WebKitBrowserEngine::shutdown() {
    WebKitSessionCookies::finishSaves(kSessionCookieSaveWait);
    initialized_ = false;
}

bool WebKitBrowserEngine::createBrowser(const BrowserCreateParams& params, std::shared_ptr<BrowserHandlers> handlers) {
    // WebKitBrowserHost::create casts the request context without checking it, so this test is
    // what makes that cast valid.
    if (!initialized_ || !params.parent || !dynamic_cast<WebKitRequestContext*>(params.requestContext.get()))
        return false;
    WebKitBrowserHost::create(params, std::move(handlers), browserOptions_);
    return true;
}

}  // namespace pellora
