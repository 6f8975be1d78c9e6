// The web processes of browser profiles run in WebKit's bubblewrap sandbox where bwrap
// works, and the browser keeps working, with the sandbox off, where it does not.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <sstream>

#include "BrowserProcess.h"
#include "ProcessDescendants.h"
#include "base/Log.h"
#include "browser/BrowserRuntime.h"
#include "integration/platform/GtkTestEnvironment.h"
#include "integration/platform/ScriptedHttpServer.h"
#include "integration/platform/TempHome.h"
#include "platform/linux/glib/GLibEventLoop.h"
#include "platform/linux/webkit/WebKitBrowserEngine.h"
#include "platform/linux/webkit/WebKitRequestContext.h"

using namespace pellora;
using namespace pellora::testing;
namespace fs = std::filesystem;

namespace {

constexpr uid_t kNobody = 65534;

// "Name:\tvalue" lines of /proc/<pid>/status.
std::map<std::string, std::string> statusOf(pid_t pid) {
    std::map<std::string, std::string> fields;
    std::istringstream lines(slurp("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(lines, line);) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        const auto value = line.find_first_not_of(" \t", colon + 1);
        fields[line.substr(0, colon)] = value == std::string::npos ? "" : line.substr(value);
    }
    return fields;
}

std::string userNamespaceOf(const std::string& pid) { return fs::read_symlink("/proc/" + pid + "/ns/user").string(); }

// Counts its completions: the cookie store's report that a profile may make browsers.
struct Readiness : BrowserCompletionCallback {
    explicit Readiness(std::function<void()> whenReady = {}) : whenReady(std::move(whenReady)) {}
    void onComplete() override {
        if (whenReady) whenReady();
        ++reports;
    }
    std::function<void()> whenReady;
    int reports = 0;
};

bool sandboxEnabled(const std::shared_ptr<BrowserRequestContext>& context) {
    auto* webkit = dynamic_cast<WebKitRequestContext*>(context.get());
    return webkit && webkit_web_context_get_sandbox_enabled(webkit->context());
}

int sandboxLines(const LogCapture& log) {
    int count = 0;
    for (const auto& line : log.lines()) count += line.rfind("[Browser] sandbox", 0) == 0 ? 1 : 0;
    return count;
}

// The runtime on an engine whose sandbox probe runs `bwrap`.
struct ProbedRuntime {
    explicit ProbedRuntime(const fs::path& bwrap) : engine(WebKitBrowserEngine::standardProcessDirectory(), bwrap) {}
    std::shared_ptr<BrowserRequestContext> profile(const std::string& name) {
        return engine.createRequestContext(RequestContextSettings{(root.path() / name).string()});
    }
    TempDir root;
    GLibEventLoop loop;
    WebKitBrowserEngine engine;
    BrowserRuntime runtime{engine, loop, root.path()};
};

TEST(BrowserSandboxTest, AFailingProbeLeavesTheSandboxOffAndSaysWhy) {
    PELLORA_REQUIRE_DISPLAY();
    const struct {
        const char* bwrap;
        const char* line;
    } cases[] = {
        {"/nonexistent/bwrap", "[Browser] sandbox off (bwrap missing)"},
        {"/bin/false", "[Browser] sandbox off (bwrap failed: exit 1)"},
    };
    for (const auto& c : cases) {
        LogCapture log;
        ProbedRuntime browser{c.bwrap};
        ASSERT_TRUE(browser.runtime.start()) << c.bwrap;
        auto profile = browser.profile("profile");
        auto ready = std::make_shared<Readiness>();
        ASSERT_TRUE(profile->getCookieManager(ready));
        ASSERT_TRUE(iterateUntil([&] { return ready->reports == 1; })) << c.bwrap << ": the profile still works";
        EXPECT_FALSE(sandboxEnabled(profile)) << c.bwrap;
        EXPECT_TRUE(log.contains(c.line)) << c.bwrap;
        EXPECT_EQ(sandboxLines(log), 1) << c.bwrap;
        browser.runtime.shutdown();
    }
}

// A profile made while the probe is still out holds its cookie store's report back (and
// with it every browser) until the answer has turned the sandbox on; nothing waits for it
// on the main thread meanwhile.
TEST(BrowserSandboxTest, AProfileMadeBeforeTheAnswerIsReadyOnlyAfterTheDecision) {
    PELLORA_REQUIRE_DISPLAY();
    if (std::system("/usr/bin/bwrap --ro-bind / / --proc /proc --dev /dev --unshare-all --die-with-parent /bin/true "
                    ">/dev/null 2>&1") != 0)
        GTEST_SKIP() << "bwrap cannot start a child here";
    // A bwrap that answers only when the test opens the gate.
    TempDir gated;
    const fs::path gate = gated.path() / "gate", bwrap = gated.path() / "bwrap";
    ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
    std::ofstream(bwrap) << "#!/bin/sh\nread line < '" << gate.string() << "'\nexec /usr/bin/bwrap \"$@\"\n";
    fs::permissions(bwrap, fs::perms::owner_all);

    LogCapture log;
    ProbedRuntime browser{bwrap};
    ASSERT_TRUE(browser.runtime.start());
    auto profile = browser.profile("early");
    bool sandboxedWhenReady = false;
    auto ready = std::make_shared<Readiness>([&] { sandboxedWhenReady = sandboxEnabled(profile); });
    ASSERT_TRUE(profile->getCookieManager(ready));

    // A profile that needs no answer shows how long a cookie store takes to report.
    auto decided = std::make_shared<WebKitRequestContext>(browser.root.path() / "decided", false);
    decided->decideSandbox(false);
    auto decidedReady = std::make_shared<Readiness>();
    ASSERT_TRUE(decided->getCookieManager(decidedReady));
    ASSERT_TRUE(iterateUntil([&] { return decidedReady->reports == 1; }));
    EXPECT_EQ(ready->reports, 0) << "held back while the probe is out";
    EXPECT_FALSE(sandboxEnabled(profile));

    const int opened = ::open(gate.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(opened, 0) << "the probe is waiting at the gate";
    ASSERT_EQ(::write(opened, "\n", 1), 1);
    ::close(opened);
    ASSERT_TRUE(iterateUntil([&] { return ready->reports == 1; }));
    EXPECT_TRUE(sandboxedWhenReady);
    EXPECT_TRUE(log.contains("[Browser] sandbox on"));
    EXPECT_EQ(sandboxLines(log), 1);
    browser.runtime.shutdown();
}

// As root the sandbox would keep its capabilities, so the browser runs as nobody, as a
// person's session would, with a home, a display and a session bus of its own.
TEST(BrowserSandboxTest, AProfilesWebProcessRunsConfinedWhereBwrapWorks) {
    PELLORA_REQUIRE_DISPLAY();
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the browser as another user";
    // Machines that give ordinary users no namespaces keep the sandbox off, rightly.
    if (std::system("/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups /usr/bin/bwrap --ro-bind / / "
                    "--proc /proc --dev /dev --unshare-all --die-with-parent /bin/true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "bwrap cannot start a child for an ordinary user here";
    ScriptedHttpServer server;
    server.route("/page", ScriptedHttpServer::answer(200, "<!doctype html><title>Boxed</title><p>boxed",
                                                     {{"Content-Type", "text/html"}}));
    TempDir home;
    const char* authority = std::getenv("XAUTHORITY");
    if (authority && *authority) fs::copy_file(authority, home.path() / ".Xauthority");
    fs::create_directories(home.path() / "profiles");
    for (const auto& entry : fs::recursive_directory_iterator(home.path())) ::chown(entry.path().c_str(), kNobody, kNobody);
    ::chown(home.path().c_str(), kNobody, kNobody);
    const std::string h = home.path().string();

    BrowserProcess browser({h + "/profiles", "anonymous", "open", server.url("/page")},
                           {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/env",
                            "HOME=" + h, "XDG_CONFIG_HOME=" + h + "/.config", "XDG_DATA_HOME=" + h + "/.local/share",
                            "XDG_CACHE_HOME=" + h + "/.cache", "XDG_RUNTIME_DIR=" + h, "XAUTHORITY=" + h + "/.Xauthority",
                            "/usr/bin/dbus-run-session", "--"},
                           true);
    ASSERT_TRUE(browser.lineStartingWith("[Browser] sandbox on"));
    ASSERT_TRUE(browser.lineStartingWith("loaded "));

    const auto webProcesses = descendantsNamed(browser.pid(), "WebKitWebProces");
    ASSERT_FALSE(webProcesses.empty());
    for (pid_t pid : webProcesses) {
        auto status = statusOf(pid);
        EXPECT_EQ(status["NoNewPrivs"], "1");
        EXPECT_EQ(status["Seccomp"], "2");
        EXPECT_EQ(status["CapEff"], "0000000000000000");
        EXPECT_NE(userNamespaceOf(std::to_string(pid)), userNamespaceOf("self"));
    }
    // The probe first, so that the session around it ends with it.
    for (pid_t probe : descendantsNamed(browser.pid(), "browser_probe")) ::kill(probe, SIGKILL);
    browser.wait();
}

}  // namespace
