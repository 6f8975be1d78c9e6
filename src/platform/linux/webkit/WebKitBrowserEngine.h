// The native browser's engine on WebKitGTK. WebKit's own processes are its binaries;
// the GLib main loop already drives it, so it needs no pump. One web context and website
// data manager per profile; the command line's "disable-notifications" makes every
// browser deny notification permission requests (WebKitGTK has no push messaging, and no
// keychain to mock). Every profile's web process runs in WebKit's bubblewrap sandbox
// when the probe started with the runtime shows that bwrap works here. Downloads are saved
// where the save file chooser says.
//
// Main thread only; one per process, owned by main().
#pragma once

#include <filesystem>

#include "platform/BrowserEngine.h"
#include "platform/linux/webkit/BubblewrapProbe.h"
#include "platform/linux/webkit/WebKitBrowserHost.h"

namespace pellora {

class WebKitBrowserEngine final : public BrowserEngine {
public:
    // The directory holding WebKit's web and network process programs.
    static std::filesystem::path standardProcessDirectory();

    // `bwrapProgram`: the bubblewrap the sandbox probe runs. `saveChooser`: the save dialog
    // of downloads (GTK's own when absent).
    explicit WebKitBrowserEngine(std::filesystem::path processDirectory = standardProcessDirectory(),
                                 std::filesystem::path bwrapProgram = BubblewrapProbe::kStandardProgram,
                                 std::shared_ptr<SaveFileChooser> saveChooser = nullptr);

    bool load() override;
    void unload() override {}
    bool initialize(const BrowserEngineSettings& settings, BrowserEngineApp& app) override;
    void runMessageLoopFor(Duration duration) override;
    void shutdown() override;
    std::string version() const override;
    std::shared_ptr<BrowserRequestContext> createRequestContext(const RequestContextSettings& settings) override;
    bool createBrowser(const BrowserCreateParams& params, std::shared_ptr<BrowserHandlers> handlers) override;

private:
    std::filesystem::path processDirectory_;
    bool initialized_ = false;
    WebKitBrowserHost::Options browserOptions_;
    BubblewrapProbe sandboxProbe_;
};

}  // namespace pellora
