// What the browser fuzz targets share: a runtime on a virtual loop over an engine whose
// profiles are ready at once and whose browsers never arrive, and a workspace that opens
// nothing. Enough for every command's validation. One per fuzz run.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/Json.h"
#include "base/VirtualEventLoop.h"
#include "browser/BrowserRuntime.h"
#include "platform/Workspace.h"

namespace pellora::fuzz {

inline void require(bool condition) {
    if (!condition) __builtin_trap();
}

class ReadyContext final : public BrowserRequestContext {
public:
    bool getCookieManager(std::shared_ptr<BrowserCompletionCallback> ready) override {
        ready->onComplete();
        return true;
    }
    std::optional<Json> preference(const std::string& name) const override {
        auto found = preferences_.find(name);
        return found == preferences_.end() ? std::nullopt : std::optional<Json>(*found);
    }
    bool setPreference(const std::string& name, const Json& value, std::string&) override {
        preferences_[name] = value;
        return true;
    }
    bool deleteCookies(const std::string&, std::shared_ptr<BrowserDeleteCookiesCallback>) override { return false; }
    void clearHttpAuthCredentials() override {}
    void closeAllConnections() override {}

private:
    Json preferences_ = Json::object();
};

class QuietEngine final : public BrowserEngine {
public:
    bool load() override { return true; }
    void unload() override {}
    bool initialize(const BrowserEngineSettings&, BrowserEngineApp&) override { return true; }
    void runMessageLoopFor(Duration) override {}
    void shutdown() override {}
    std::string version() const override { return "Quiet 1"; }
    std::shared_ptr<BrowserRequestContext> createRequestContext(const RequestContextSettings&) override {
        return std::make_shared<ReadyContext>();
    }
    bool createBrowser(const BrowserCreateParams&, std::shared_ptr<BrowserHandlers>) override { return true; }
};

class RefusingWorkspace final : public Workspace {
public:
    bool openURL(const std::string&) override { return false; }
    void revealFile(const std::string&) override {}
};

struct World {
    World() {
        std::string pattern = (std::filesystem::temp_directory_path() / "pellora-fuzz-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        runtime.start();
    }
    VirtualEventLoop loop;
    MainLoopScope scope{loop};
    std::filesystem::path root;
    QuietEngine engine;
    RefusingWorkspace workspace;
    BrowserRuntime runtime{engine, loop, root};
};


}  // namespace pellora::fuzz
