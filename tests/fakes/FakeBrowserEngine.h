// Fake browser engine: records how it was started, the request contexts and browsers it
// made, and every call on them. Creation, cookie-store readiness and closing happen only
// when the test says so, as the real engine reports them later on the main loop.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fakes/FakeViews.h"
#include "fakes/FakeWorkspace.h"
#include "platform/BrowserEngine.h"

namespace pellora {

class FakeBrowserHost final : public BrowserHost {
public:
    std::string mainFrameUrl() const override { return url; }
    void loadUrl(const std::string& target) override { loads.push_back(target); }
    void reload() override { ++reloads; }
    bool canGoBack() const override { return backAvailable; }
    bool canGoForward() const override { return forwardAvailable; }
    void goBack() override { ++backs; }
    void goForward() override { ++forwards; }
    void stopLoad() override { ++stops; }
    void find(const std::string& query, bool forward, bool matchCase, bool findNext) override {
        finds.push_back({query, forward, matchCase, findNext});
    }
    void stopFinding(bool clearSelection) override { stopFindings.push_back(clearSelection); }
    void setZoomLevel(double level) override { zoom = level; }
    double zoomLevel() const override { return zoom; }
    void print() override { ++prints; }
    void wasResized() override { ++resizes; }
    void wasHidden(bool isHidden) override { hiddenReports.push_back(isHidden); }
    void closeBrowser(bool force) override { closeRequests.push_back(force); }
    void downloadImage(const std::string& imageUrl, bool, int maxImageSize, bool, ImageDownloadCompletion completion) override {
        imageDownloads.push_back({imageUrl, maxImageSize, std::move(completion)});
    }
    // Each call gets its own id, 1 upward, as the engine assigns them; a refused call sends
    // nothing and answers 0.
    int executeDevToolsMethod(int, const std::string& method, const Json& params) override {
        if (refuseDevTools) return 0;
        devToolsCalls.push_back({++lastDevToolsId, method, params});
        return lastDevToolsId;
    }
    void addDevToolsMessageObserver(std::weak_ptr<DevToolsMessageObserver> observer) override {
        observers.push_back(std::move(observer));
    }
    // Delivers a DevTools result to every observer still alive.
    void answerDevTools(int messageId, bool success, const std::string& result);

    struct FindCall {
        std::string query;
        bool forward, matchCase, findNext;
    };
    struct ImageDownload {
        std::string url;
        int maxImageSize;
        ImageDownloadCompletion completion;
    };
    struct DevToolsCall {
        int messageId;
        std::string method;
        Json params;
    };

    std::string url = "about:blank";
    bool backAvailable = false;
    bool forwardAvailable = false;
    std::vector<std::string> loads;
    int reloads = 0, backs = 0, forwards = 0, stops = 0, prints = 0, resizes = 0;
    std::vector<FindCall> finds;
    std::vector<bool> stopFindings;
    double zoom = 0;
    std::vector<bool> hiddenReports;
    std::vector<bool> closeRequests;
    std::vector<ImageDownload> imageDownloads;
    std::vector<DevToolsCall> devToolsCalls;
    int lastDevToolsId = 0;
    bool refuseDevTools = false;
    std::vector<std::weak_ptr<DevToolsMessageObserver>> observers;
};

class FakeBrowserRequestContext final : public BrowserRequestContext {
public:
    explicit FakeBrowserRequestContext(RequestContextSettings settings) : settings(std::move(settings)) {}

    bool getCookieManager(std::shared_ptr<BrowserCompletionCallback> ready) override;
    std::optional<Json> preference(const std::string& name) const override;
    bool setPreference(const std::string& name, const Json& value, std::string& error) override;
    bool deleteCookies(const std::string& url, std::shared_ptr<BrowserDeleteCookiesCallback> completion) override {
        if (refuseCookieDeletions) return false;
        cookieDeletions.push_back({url, std::move(completion)});
        return true;
    }
    void clearHttpAuthCredentials() override { ++credentialClears; }
    void closeAllConnections() override { ++connectionCloses; }
    // Completes the pending cookie-store requests.
    void makeCookieStoreReady();

    RequestContextSettings settings;
    bool hasCookieStore = true;
    std::vector<std::shared_ptr<BrowserCompletionCallback>> pendingReadies;
    std::map<std::string, Json> preferences{{"autofill.profile_enabled", true}};
    std::optional<std::string> refusePreferenceWrites;  // the error text
    struct CookieDeletion {
        std::string url;
        std::shared_ptr<BrowserDeleteCookiesCallback> completion;  // the test completes it
    };
    std::vector<CookieDeletion> cookieDeletions;
    bool refuseCookieDeletions = false;
    int credentialClears = 0;
    int connectionCloses = 0;
};

class FakeBrowserSurfaceContainer final : public FakeView, public BrowserSurfaceContainer {
public:
    FakeBrowserSurfaceContainer() { kind = "surface"; }
    void setFrame(const Rect& rect) override { frame_ = rect; ++frameChanges; }
    Rect frame() const override { return frame_; }
    void setOcclusionRects(const std::vector<Rect>& rects) override {
        occlusions = rects;
        ++maskRebuilds;
    }
    const std::vector<Rect>& occlusionRects() const override { return occlusions; }

    std::vector<Rect> occlusions;
    int frameChanges = 0;
    int maskRebuilds = 0;

private:
    Rect frame_;
};

class FakeBrowserSurfaceHost final : public FakeView, public BrowserSurfaceHost {
public:
    explicit FakeBrowserSurfaceHost(Size size = {800, 600}) : hostSize(size) { kind = "surface host"; }
    Size size() const override { return hostSize; }
    std::shared_ptr<BrowserSurfaceContainer> makeContainer() override;
    // Containers still attached, bottom to top.
    std::vector<std::shared_ptr<FakeBrowserSurfaceContainer>> attached() const;

    Size hostSize;
    std::vector<std::shared_ptr<FakeBrowserSurfaceContainer>> containers;  // every one made
};

class FakeBrowserEngine final : public BrowserEngine {
public:
    struct Creation {
        BrowserCreateParams params;
        std::shared_ptr<BrowserHandlers> handlers;
        std::shared_ptr<FakeBrowserHost> host;  // set once created
        bool closed = false;
    };

    bool load() override { ++loads; return loadSucceeds; }
    void unload() override { ++unloads; }
    bool initialize(const BrowserEngineSettings& given, BrowserEngineApp& app) override;
    void runMessageLoopFor(Duration duration) override;
    void shutdown() override { ++shutdowns; }
    std::string version() const override { return "FakeEngine 1.0"; }
    std::shared_ptr<BrowserRequestContext> createRequestContext(const RequestContextSettings& given) override;
    bool createBrowser(const BrowserCreateParams& params, std::shared_ptr<BrowserHandlers> handlers) override;

    // Creates every browser asked for so far (onAfterCreated with a new host).
    void finishCreatingBrowsers();
    // Closes every created browser that was asked to close (onBeforeClose).
    void finishClosingBrowsers();
    // Readies every context's cookie store.
    void makeCookieStoresReady();
    FakeBrowserHost* hostFor(const std::string& url) const;

    bool loadSucceeds = true;
    bool initializeSucceeds = true;
    bool refuseContexts = false;
    bool contextsHaveCookieStores = true;
    int loads = 0, unloads = 0, initializations = 0, shutdowns = 0;
    BrowserCommandLine commandLine;  // what the engine started with (the test may preset it)
    std::optional<BrowserEngineSettings> settings;
    // Browsers asked to close finish closing while the runtime waits for them.
    bool closesWhileWaiting = true;
    // Runs for each slice of the shutdown wait (a test advances its clock here).
    std::function<void(Duration)> onRunMessageLoop;
    std::vector<std::shared_ptr<FakeBrowserRequestContext>> contexts;
    std::vector<std::shared_ptr<Creation>> creations;
};

}  // namespace pellora
