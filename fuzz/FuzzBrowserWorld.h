// What the browser fuzz targets share: a runtime on a virtual loop over an engine whose
// profiles are ready at once and whose browsers never arrive, and a workspace that opens
// nothing. Enough for every command's validation.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "base/Json.h"
#include "base/VirtualEventLoop.h"
#include "browser/BrowserRuntime.h"
#include "platform/Workspace.h"
#include "FuzzScratchDirectory.h"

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

// Its profiles live in a scratch directory of its own, removed with it.
struct World {
    World() { runtime.start(); }
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // Back to the empty profile root the first input found: what one controller leaves
    // there (a session file that grows to its 800 tabs, a directory per profile) would
    // otherwise slow every later input down and make it depend on the ones before it.
    void clearProfiles() {
        std::error_code error;
        std::vector<std::filesystem::path> entries;
        for (const auto& entry : std::filesystem::directory_iterator(root, error)) entries.push_back(entry.path());
        for (const auto& entry : entries) std::filesystem::remove_all(entry, error);
    }

    ScratchDirectory scratch;  // outlives the runtime that writes into it
    VirtualEventLoop loop;
    MainLoopScope scope{loop};
    std::filesystem::path root = scratch.path;
    QuietEngine engine;
    RefusingWorkspace workspace;
    BrowserRuntime runtime{engine, loop, root};
};

// The world for the next input. The runtime keeps a session store for every session file it
// has seen, one per profile scope an input named: a new world every so many inputs keeps a
// long run's memory flat. What it drops holds no state an input could see (the stores read
// their file each time).
inline World& currentWorld() {
    constexpr int kInputsPerWorld = 10000;
    static std::optional<World> world;
    static int inputs = 0;
    if (!world || ++inputs % kInputsPerWorld == 0) {
        world.reset();
        world.emplace();
    }
    return *world;
}

}  // namespace pellora::fuzz
