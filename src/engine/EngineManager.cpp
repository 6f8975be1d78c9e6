/*
 * Runs the local Engine through its command-line tool and watches its processes. The install
 * directory and port are probed once and cached. Each lookup of server or scheduler processes runs
 * on the utility queue with copied arguments, so the queued work never reads the manager. start
 * checks liveness, adopts an Engine already running and otherwise runs the tool's "start". stop
 * marks the lifecycle as stopping, waits for a start in flight, then escalates from the tool's
 * "stop" to SIGTERM and SIGKILL by process id; the startInFlight and lifecycleStopRequested flags
 * let the two coroutines see each other across suspensions.
 */
#include "engine/EngineManager.h"

#include <algorithm>
#include <charconv>
#include <csignal>
#include <fstream>
#include <iterator>
#include <utility>

#include "base/Strings.h"
#include "base/EventLoop.h"
#include "base/Log.h"
#include "engine/EngineError.h"
#include "engine/SearchPath.h"

namespace pellora {

namespace {

// Pause between two liveness requests in waitUntilReady and between two process lookups in
// waitUntilStopped.
constexpr auto kPollInterval = std::chrono::milliseconds(200);
// Seconds given to waitUntilStopped after the tool's stop, after SIGTERM and after SIGKILL;
// together at most 11 s of such waiting, besides the tool's own limit and a last liveness check
// after each wait.
constexpr double kStopToolWait = 6;
constexpr double kTermWait = 3;
constexpr double kKillWait = 2;
// A start ends within its tool's time limit (30 s) and a liveness check.
constexpr Duration kStartWaitLimit = std::chrono::seconds(35);
// How often stopInTiers checks whether the start in flight has ended.
constexpr auto kStartPoll = std::chrono::milliseconds(100);
constexpr const char* kEscalateToTier2 =
    "[shell] Tier 1 didn't stop the engine \u2014 escalating to Tier 2 (Pellora SIGTERM by PID).";
constexpr const char* kEscalateToTier3 =
    "[shell] Tier 2 didn't stop the engine \u2014 escalating to Tier 3 (Pellora SIGKILL).";

// first is taken by value, so the servers' list is extended in place and returned.
ProcessDiscovery::PIDs concatenated(ProcessDiscovery::PIDs first, const ProcessDiscovery::PIDs& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// (Built outside the coroutines: gcc 12 miscompiles initializer lists inside them.)
std::vector<std::string> singleArgument(const char* argument) { return {argument}; }

}  // namespace

// The other initializers read ports_, so it must be declared before them in the class; the process
// tree and discovery use the ports' process table, and the lifecycle gets the tree.
EngineManager::EngineManager(Ports ports)
    : ports_(std::move(ports)),
      processTree_(std::make_shared<UpdateProcessTree>(ports_.processTable)),
      discovery_(std::make_shared<ProcessDiscovery>(ports_.launcher, ports_.processTable)),
      lifecycle_({ports_.launcher, ports_.processTable, processTree_, ports_.utilityQueue,
                  ports_.temporaryDirectory}) {}

// --- Installation and tool ------------------------------------------------------------

std::optional<std::filesystem::path> EngineManager::installDir() {
    // Probed only once: an absent result is cached as well, so a missing installation is not
    // looked up again until setInstallDir.
    if (!_installDirProbed) {
        _cachedInstallDir = ports_.locator.resolve();
        _installDirProbed = true;
    }
    return _cachedInstallDir;
}

void EngineManager::setInstallDir(const std::filesystem::path& url) {
    _cachedInstallDir = standardizedPath(url);
    _installDirProbed = true;
    // A new directory has its own .env, so the port is read again on its next use.
    _enginePortProbed = false;
    _cachedEnginePort = kDefaultPort;
}

bool EngineManager::hasInstallation() { return installDir().has_value(); }

std::filesystem::path EngineManager::defaultInstallDir() const {
    return standardizedPath(ports_.locator.homeDirectory() / "pellora");
}

std::optional<std::filesystem::path> EngineManager::cliURL() {
    auto dir = installDir();
    if (!dir) return std::nullopt;
    return *dir / "bin" / "pellora";
}

std::optional<int> EngineManager::portFromEnvText(const std::string& text) {
    std::string_view rest(text);
    while (!rest.empty()) {
        auto end = rest.find('\n');
        std::string_view line = trimmedWhitespace(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        // Only lines starting with exactly "PORT=" after trimming count; the first valid port wins
        // and malformed or out-of-range values are skipped, so "PORT=abc" followed by "PORT=8080"
        // gives 8080.
        if (!line.starts_with("PORT=")) continue;
        std::string_view value = trimmedWhitespace(line.substr(5));
        // A leading '+' is removed here, as from_chars does not accept one; "PORT= +8081 " gives
        // 8081.
        if (!value.empty() && value.front() == '+') value.remove_prefix(1);
        long long port = 0;
        auto [stop, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
        if (value.empty() || ec != std::errc() || stop != value.data() + value.size()) continue;
        if (port >= 1 && port <= 65535) return static_cast<int>(port);
    }
    return std::nullopt;
}

int EngineManager::enginePort() {
    auto dir = installDir();
    // Without an install directory the default is returned but nothing is cached, so a directory
    // found later still has its .env read.
    if (!dir) return kDefaultPort;
    if (!_enginePortProbed) {
        _cachedEnginePort = kDefaultPort;
        std::ifstream file(*dir / ".env", std::ios::binary);
        if (file) {
            std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            // A missing .env or one without a valid PORT line leaves the default, which is cached
            // like a found port.
            _cachedEnginePort = portFromEnvText(text).value_or(kDefaultPort);
        }
        _enginePortProbed = true;
    }
    return _cachedEnginePort;
}

std::string EngineManager::engineBaseURL() { return "http://localhost:" + std::to_string(enginePort()); }

std::string EngineManager::livenessURL() { return engineBaseURL() + "/api/pellora/system/liveness"; }

std::string EngineManager::toolSearchPath(const std::optional<std::string>& inherited) {
    return searchPathWithDirectories(inherited, {"/usr/local/bin"});
}

double EngineManager::cliTimeLimit(const std::vector<std::string>& arguments) {
    // Seconds the tool may run: 20 for stop, 30 for start (the figure kStartWaitLimit is built on)
    // and 600 for anything else.
    if (!arguments.empty() && arguments.front() == "stop") return 20;
    if (!arguments.empty() && arguments.front() == "start") return 30;
    return 600;
}

Task<LifecycleProcess::Output> EngineManager::runCLI(std::vector<std::string> arguments) {
    // Holds a strong reference for the whole coroutine, so the manager outlives its suspensions.
    auto keepAlive = weak_from_this().lock();
    // Both checks throw before anything is launched; the tool is bin/pellora inside the install
    // directory.
    if (!hasInstallation()) throw EngineError::noInstallationFound();
    const auto tool = *cliURL();
    if (!ports_.locator.fileExists(tool)) throw EngineError::cliNotFound(tool.string());

    Environment environment = ports_.locator.environment();
    std::optional<std::string> inheritedPath;
    if (auto found = environment.find("PATH"); found != environment.end()) inheritedPath = found->second;
    // The child's PATH is built from the inherited value and /usr/local/bin, whether or not PATH
    // was set.
    environment["PATH"] = toolSearchPath(inheritedPath);

    const double limit = cliTimeLimit(arguments);
    auto run = lifecycle_.run(tool, std::move(arguments), std::move(environment), limit);
    auto output = co_await std::move(run);
    // A nonzero exit status becomes an error carrying stderr, or stdout when stderr is empty.
    if (output.status != 0) {
        throw EngineError::cliFailed(output.status, output.stderr.empty() ? output.stdout : output.stderr);
    }
    co_return output;
}

Task<std::vector<Identity>> EngineManager::localProcessIdentities() {
    auto keepAlive = weak_from_this().lock();
    auto dir = installDir();
    if (!dir) co_return std::vector<Identity>{};
    auto tree = processTree_;
    // The scan runs on the utility queue; tree and dir are copies, so the queued work never
    // touches the manager.
    auto awaiter = offload(*ports_.utilityQueue, [tree, dir] { return tree->processes(dir, {}); });
    auto found = co_await awaiter;
    std::vector<Identity> identities(found.begin(), found.end());
    std::sort(identities.begin(), identities.end());
    co_return identities;
}

// --- Processes ------------------------------------------------------------------------

// gcc 12 lets a lambda inside a coroutine capture the caller's argument instead of the
// frame's copy, which is gone once the coroutine suspends: the lambdas below capture
// locals copied from the parameters, never the parameters themselves.
// Awaited operations below keep every object with a destructor in a named local: gcc 12
// destroys some temporaries of a co_await expression twice.

std::function<ProcessDiscovery::PIDs()> EngineManager::serverLookup() {
    // Directory and port are read now, on the caller's thread, and captured by value; installDir
    // must be present, which every caller in this file checks first.
    return [discovery = discovery_, dir = *installDir(), port = enginePort()] { return discovery->serverPIDs(dir, port); };
}

Task<ProcessDiscovery::PIDs> EngineManager::serverIds() {
    auto awaiter = offload(*ports_.utilityQueue, serverLookup());
    auto ids = co_await awaiter;
    co_return ids;
}

Task<ProcessDiscovery::PIDs> EngineManager::schedulerIds() {
    auto discovery = discovery_;
    const std::filesystem::path dir = *installDir();
    auto awaiter = offload(*ports_.utilityQueue, [discovery, dir] { return discovery->schedulerPIDs(dir); });
    auto ids = co_await awaiter;
    co_return ids;
}

Task<ProcessDiscovery::PIDs> EngineManager::engineIds() {
    // Servers are looked up before schedulers, one after the other, and joined in that order.
    auto servers = co_await serverIds();
    auto schedulers = co_await schedulerIds();
    co_return concatenated(std::move(servers), schedulers);
}

Task<void> EngineManager::signalOnQueue(ProcessDiscovery::PIDs ids, int signal, const char* name) {
    auto discovery = discovery_;
    auto awaiter = offload(*ports_.utilityQueue, [discovery, ids, signal, name] {
        discovery->signalPIDs(ids, signal, name);
    });
    co_await awaiter;
}

Task<void> EngineManager::logAdoption(const char* reason) {
    auto dir = installDir();
    if (!dir) {
        logLine(std::string("[shell] Cannot adopt engine PIDs (") + reason + "): no install dir");
        co_return;
    }
    auto servers = co_await serverIds();
    auto schedulers = co_await schedulerIds();
    logLine(std::string("[shell] Adopted engine (") + reason + "): server=" + ProcessDiscovery::formatPIDs(servers) +
            ", scheduler=" + ProcessDiscovery::formatPIDs(schedulers));
}

Task<bool> EngineManager::start() {
    auto keepAlive = weak_from_this().lock();
    // A start is refused once a stop was requested or while another start runs, and it returns
    // false as when nothing was started.
    if (lifecycleStopRequested || startInFlight) co_return false;
    startInFlight = true;
    std::exception_ptr failure;
    bool started = false;
    // The exception is held until startInFlight is cleared, so a failing start still releases a
    // stop waiting in stopInTiers.
    try {
        started = co_await startPastGuard();
    } catch (...) {
        failure = std::current_exception();
    }
    startInFlight = false;
    if (failure) std::rethrow_exception(failure);
    co_return started;
}

Task<bool> EngineManager::startPastGuard() {
    const bool alive = co_await isEngineAlive();
    // An Engine already alive is adopted and reported as not started.
    if (alive) {
        co_await logAdoption("engine already alive on startup");
        co_return false;
    }
    // A stop requested while the liveness check ran wins over this start.
    if (lifecycleStopRequested) co_return false;
    auto run = runCLI(singleArgument("start"));
    co_await std::move(run);
    co_return true;
}

Task<bool> EngineManager::isEngineAlive() {
    auto keepAlive = weak_from_this().lock();
    auto dir = installDir();
    if (!dir) {
        lastServerIds_.clear();
        co_return false;
    }
    // A lookup begun by discoverServersAhead is used at most once, as exchange clears it, and only
    // when it was made for the same directory and port; otherwise a fresh lookup runs.
    auto ahead = std::exchange(serversAhead_, nullptr);
    if (ahead && ahead->answers(*dir, enginePort())) {
        auto found = awaitCallback<ProcessDiscovery::PIDs>(
            [ahead](std::function<void(ProcessDiscovery::PIDs)> resolve) { ahead->whenFound(std::move(resolve)); });
        lastServerIds_ = co_await found;
    } else {
        lastServerIds_ = co_await serverIds();
    }
    // The server ids found are kept in lastServerIds_; the Engine counts as alive when at least
    // one server process was found.
    co_return !lastServerIds_.empty();
}

void EngineManager::discoverServersAhead() {
    const auto dir = installDir();
    if (!dir) return;
    // Starts a server lookup now, so that the next isEngineAlive can take its result instead of
    // waiting for a new one.
    serversAhead_ = ServerDiscoveryAhead::start(*ports_.utilityQueue, serverLookup(), *dir, enginePort());
}

// Cancelling the waiting task ends the wait at once with CancelledError: a caller that was
// told to stop (suspended for an update, quitting) must not go on as if the Engine answered.
Task<bool> EngineManager::waitUntilReady(double timeout) {
    auto keepAlive = weak_from_this().lock();
    auto& loop = EventLoop::main();
    // The deadline is on the main loop's uptime clock: with timeout 10, polling ends 10 s after
    // the call.
    const auto deadline = loop.uptime() + secondsDuration(timeout);
    HttpRequest request;
    request.url = livenessURL();
    // Each request may take at most 1 s, so one round costs up to about 1.2 s with the pause.
    request.requestTimeout = 1;
    auto http = ports_.http;
    while (loop.uptime() < deadline) {
        auto exchange = fetch(*http, request);
        auto result = co_await std::move(exchange);
        // Any HTTP status up to 499, 404 included, means ready; a 5xx status or a failed request
        // keeps polling until the deadline.
        if (result.response && result.response->statusCode <= 499) co_return true;
        co_await sleepFor(kPollInterval);
    }
    co_return false;
}

Task<bool> EngineManager::waitUntilStopped(double timeout) {
    auto keepAlive = weak_from_this().lock();
    auto& loop = EventLoop::main();
    const auto deadline = loop.uptime() + secondsDuration(timeout);
    while (loop.uptime() < deadline) {
        auto dir = installDir();
        // Without an install directory no servers can be found, so the Engine counts as stopped.
        if (!dir) co_return true;
        auto servers = co_await serverIds();
        if (servers.empty()) co_return true;
        co_await sleepFor(kPollInterval);
    }
    // Once the deadline has passed, one last liveness check decides.
    const bool alive = co_await isEngineAlive();
    co_return !alive;
}

Task<void> EngineManager::stop() {
    auto keepAlive = weak_from_this().lock();
    // This file never clears the flag, so every later start in it returns false.
    lifecycleStopRequested = true;
    // A stop runs its tiers to the end whatever happens to its caller: a cancelled caller
    // must neither leave the Engine half stopped nor see the stop fail.
    co_await ignoringCancellation(stopInTiers());
}

Task<void> EngineManager::stopInTiers() {
    // A start past its guard would bring an Engine up behind the tiers' back: let it end
    // first (the request set above makes it the last one).
    auto& loop = EventLoop::main();
    // Waits at most 35 s, checking every 100 ms; after that the tiers go on even if the start is
    // still running.
    const auto waitEnds = loop.uptime() + kStartWaitLimit;
    while (startInFlight && loop.uptime() < waitEnds) co_await sleepFor(kStartPoll);
    // Liveness is taken before the tool runs: when no Engine was alive, the tool's stop still runs
    // but nothing escalates.
    const bool wasAlive = co_await isEngineAlive();
    bool toolFailed = false;
    try {
        auto run = runCLI(singleArgument("stop"));
        co_await std::move(run);
    } catch (const std::exception& error) {
        logLine("[shell] Tier 1 (CLI stop) failed: " + describeError(error));
        toolFailed = true;
    }
    if (!wasAlive) co_return;
    if (!toolFailed) {
        const bool stopped = co_await waitUntilStopped(kStopToolWait);
        if (stopped) co_return;
    }
    logLine(kEscalateToTier2);
    co_await stopBySignals();
}

Task<void> EngineManager::stopBySignals() {
    auto dir = installDir();
    if (!dir) {
        logLine("[shell] Tier 2/3 skipped: no install dir resolved.");
        co_return;
    }
    // Ids are taken fresh; when none are found, no signal is sent.
    auto ids = co_await engineIds();
    if (ids.empty()) co_return;
    auto terminating = signalOnQueue(ids, SIGTERM, "SIGTERM");
    co_await std::move(terminating);
    const bool stopped = co_await waitUntilStopped(kTermWait);
    if (stopped) co_return;

    logLine(kEscalateToTier3);
    // Ids are looked up again before SIGKILL, so only processes still found after SIGTERM are
    // signalled.
    ids = co_await engineIds();
    auto killing = signalOnQueue(ids, SIGKILL, "SIGKILL");
    co_await std::move(killing);
    // The outcome of this last wait is not checked; the stop ends either way.
    co_await waitUntilStopped(kKillWait);
}

Task<void> EngineManager::forceKillEverything() {
    auto keepAlive = weak_from_this().lock();
    auto dir = installDir();
    if (!dir) co_return;
    auto servers = co_await serverIds();
    auto schedulers = co_await schedulerIds();
    // Unlike stopBySignals, no tool stop and no SIGTERM come first: every process found gets
    // SIGKILL at once.
    if (servers.empty() && schedulers.empty()) co_return;
    logLine("[shell] forceKillEverything: server=" + ProcessDiscovery::formatPIDs(servers) +
            ", scheduler=" + ProcessDiscovery::formatPIDs(schedulers));
    auto killing = signalOnQueue(concatenated(servers, schedulers), SIGKILL, "SIGKILL");
    co_await std::move(killing);
}

}  // namespace pellora
