// The embedded browser engine as the native browser runtime drives it: load it, initialize
// it once with its settings and command line, create request contexts (one per profile)
// and browsers inside surface containers, wait a bounded time for closing browsers, and
// shut it down. Main thread only; one per process, owned by main().
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/EventLoop.h"
#include "platform/BrowserCommandLine.h"
#include "platform/BrowserHandlers.h"
#include "platform/BrowserRequestContext.h"
#include "platform/BrowserSurfaceHost.h"

namespace pellora {

struct BrowserEngineSettings {
    bool persistSessionCookies = false;
    std::uint32_t backgroundColor = 0;  // ARGB
    std::string rootCachePath;          // every profile directory lies inside it
    std::string cachePath;              // the global cache
};

// The application's say in how the engine starts.
class BrowserEngineApp {
public:
    virtual ~BrowserEngineApp() = default;
    virtual void onBeforeCommandLineProcessing(BrowserCommandLine& commandLine) = 0;
};

struct BrowserCreateParams {
    std::shared_ptr<BrowserSurfaceContainer> parent;
    Rect bounds;  // inside the parent
    bool hidden = false;
    std::string url;
    std::shared_ptr<BrowserRequestContext> requestContext;
};

class BrowserEngine {
public:
    virtual ~BrowserEngine() = default;

    // Finds and loads the engine's binaries; false when they are missing.
    virtual bool load() = 0;
    virtual void unload() = 0;
    virtual bool initialize(const BrowserEngineSettings& settings, BrowserEngineApp& app) = 0;
    // Lets the main loop run for `duration` (browsers finishing their close).
    virtual void runMessageLoopFor(Duration duration) = 0;
    virtual void shutdown() = 0;
    // "<engine name> <version>".
    virtual std::string version() const = 0;

    // Absent when the engine refuses the context.
    virtual std::shared_ptr<BrowserRequestContext> createRequestContext(const RequestContextSettings& settings) = 0;
    // Creates the browser asynchronously: `handlers` hear onAfterCreated once it exists.
    // False when it cannot even be started.
    virtual bool createBrowser(const BrowserCreateParams& params, std::shared_ptr<BrowserHandlers> handlers) = 0;
};

}  // namespace pellora
