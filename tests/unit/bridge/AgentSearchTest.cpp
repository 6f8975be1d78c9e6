/*
 * Sends browser.agentSearch and browser.agentSearchStop requests through a bridge fixture whose
 * launcher, search queue, loop and web view the tests control. A search validates its arguments
 * and launches the installation's node runtime on the bundled search script. The request goes to
 * the tool's input as compact JSON, and the tool's output and exit status become a single answer.
 * searchQueue.hold keeps that work pending so a test can stop, replace, time out or invalidate a
 * running search. handler->agentSearchProcess holds the window's running search and must be null
 * once a search has ended.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/Sha256.h"
#include "bridge/AgentSearchOutcome.h"
#include "unit/bridge/BrowserBridgeFixture.h"

using namespace pellora;
using namespace pellora::testing;
using namespace std::chrono_literals;

namespace {

// A bridge of a window on the local Engine, whose installation ships the search tool; the
// fake launcher plays the tool.
class AgentSearchTest : public BrowserBridgeTest {
protected:
    // Lays out an installation with an executable runtime under runtime and the tool under bin,
    // builds the handler for the local Engine on it, then binds the window. The 0755 mode matters:
    // one test drops it to show a runtime that cannot run.
    AgentSearchTest() {
        std::filesystem::create_directories(installDir() / "runtime");
        std::filesystem::create_directories(installDir() / "bin");
        std::ofstream(node()) << "#!/bin/sh\n";
        ::chmod(node().c_str(), 0755);
        std::ofstream(installDir() / "bin" / "desktop-search-cli.js") << "// the tool\n";
        handler = makeHandler(std::nullopt, kEngine, installDir());
        bindWith(requestBody("browser.listTabs", "bind"));
    }

    std::filesystem::path installDir() const { return root.path() / "pellora"; }
    std::string node() const { return (installDir() / "runtime" / "node").string(); }

    // Scripts are keyed by executable path, so the next launch of the runtime follows the latest
    // script.
    void toolAnswers(FakeProcessLauncher::Script script) { launcher.scripts[node()] = std::move(script); }

    // Posts a browser.agentSearch and returns its answer, or null while there is none.
    Json search(Json args, const std::string& requestId = "s1") {
        Json body = requestBody("browser.agentSearch", requestId);
        body["args"] = std::move(args);
        post(body);
        return answerTo(requestId);
    }
    Json stop(const std::string& requestId = "stop") {
        post(requestBody("browser.agentSearchStop", requestId));
        return answerTo(requestId);
    }
    // When several answers share an id the last wins. With none, the result is a null Json.
    Json answerTo(const std::string& requestId) const {
        Json found;
        for (const auto& answer : answers())
            if (answer["requestId"] == requestId) found = answer["response"];
        return found;
    }
    // Counting catches a request answered twice.
    int answersTo(const std::string& requestId) const {
        int count = 0;
        for (const auto& answer : answers()) count += answer["requestId"] == requestId ? 1 : 0;
        return count;
    }
    // True if any child received SIGTERM.
    bool terminated() const {
        for (const auto& [pid, signal] : launcher.childSignals)
            if (signal == SIGTERM) return true;
        return false;
    }

    static Json failure(const char* code) { return Json{{"ok", false}, {"error", code}}; }
    // A valid request that the table-driven tests mutate.
    static Json tides() { return Json{{"query", "tides"}, {"maxResults", 5}}; }
};

// Only the outcome member of the tool's output line becomes the data; other members such as log
// are dropped.
TEST_F(AgentSearchTest, TheToolRunsInTheInstallationAndItsOutcomeIsTheAnswer) {
    toolAnswers({.standardOutput = R"({"outcome":{"results":[{"title":"Tides"}]},"log":"x"})" "\n"});
    // The query has leading space and a newline but is not blank, so it is accepted and forwarded
    // untrimmed.
    const Json answer = search(Json{{"query", " tides\n"}, {"maxResults", 5}, {"preferredEngine", "bing"}});
    EXPECT_EQ(answer, (Json{{"ok", true}, {"data", {{"results", Json::array({{{"title", "Tides"}}})}}}}));
    EXPECT_EQ(handler->agentSearchProcess, nullptr);

    ASSERT_EQ(launcher.launches.size(), 1u);
    const LaunchSpec& spec = launcher.launches[0];
    EXPECT_EQ(spec.executable, node());
    EXPECT_EQ(spec.arguments, std::vector<std::string>{(installDir() / "bin" / "desktop-search-cli.js").string()});
    EXPECT_EQ(spec.workingDirectory, installDir().string());
    EXPECT_EQ(spec.standardInput.kind, StdioTarget::Kind::pipe);
    EXPECT_EQ(spec.standardOutput.kind, StdioTarget::Kind::pipe);
    // stdin and stdout are pipes; whatever the tool writes to stderr is discarded.
    EXPECT_EQ(spec.standardError.kind, StdioTarget::Kind::null);
    // The environment is exactly these four variables. For the local Engine, the profile root is
    // named by the SHA-256 hex of "anonymous".
    EXPECT_EQ(spec.environment, (pellora::Environment{
                                    {"LANG", "de_DE.UTF-8"},
                                    {"PATH", "/usr/bin"},
                                    {"PELLORA_DESKTOP_SEARCH_PROFILE_ROOT",
                                     (profilesRoot() / "AgentSearch" / sha256Hex("anonymous")).string()},
                                    {"PELLORA_DIR", installDir().string()},
                                }));
    // The request as the page gave it, compact, then the end of the input.
    EXPECT_EQ(launcher.inputs[0].written, R"({"query":" tides\n","maxResults":5,"preferredEngine":"bing"})");
    // Input is closed after the request, so the tool sees end of input.
    EXPECT_TRUE(launcher.inputs[0].closed);

    // With a runnable runtime, the capabilities report search as available.
    post(requestBody("browser.getCapabilities", "caps"));
    EXPECT_EQ(answerTo("caps")["data"]["agentSearchAvailable"], true);
}

// For a remote Engine, the scope key is "remote:", the id in upper case, ":", then profileScope,
// hashed into the folder name.
TEST_F(AgentSearchTest, ARemoteEnginesSearchKeepsItsDataUnderItsOwnScope) {
    handler = makeHandler(std::string("0f8fad5b-d9cb-469f-a165-70867728950e"), kEngine, installDir());
    bindWith(requestBody("browser.listTabs", "bind"));
    search(Json{{"query", "tides"}, {"maxResults", 1}, {"profileScope", "work"}});
    ASSERT_EQ(launcher.launches.size(), 1u);
    EXPECT_EQ(launcher.launches[0].environment->at("PELLORA_DESKTOP_SEARCH_PROFILE_ROOT"),
              (profilesRoot() / "AgentSearch" / sha256Hex("remote:0F8FAD5B-D9CB-469F-A165-70867728950E:work")).string());
}

// Boundaries: maxResults must be a whole number from 1 to 20, so 20.0 passes while 2.5, text and
// true do not. The query must not be blank and is at most 1000 characters, counted as characters:
// 1000 two-byte ones pass. preferredEngine must be a known name, and profileScope must be 1 to 512
// characters.
TEST_F(AgentSearchTest, MalformedRequestsAreRefusedWithoutATool) {
    struct Case {
        const char* name;
        std::function<void(Json&)> change;
        bool accepted;
    };
    std::string accented;
    for (int i = 0; i < 1000; ++i) accented += "\xc3\xa9";
    const std::vector<Case> cases = {
        {"maxResults 0", [](Json& a) { a["maxResults"] = 0; }, false},
        {"maxResults 21", [](Json& a) { a["maxResults"] = 21; }, false},
        {"maxResults as text", [](Json& a) { a["maxResults"] = "5"; }, false},
        {"maxResults 2.5", [](Json& a) { a["maxResults"] = 2.5; }, false},
        {"maxResults true", [](Json& a) { a["maxResults"] = true; }, false},
        {"no maxResults", [](Json& a) { a.erase("maxResults"); }, false},
        {"maxResults 1", [](Json& a) { a["maxResults"] = 1; }, true},
        {"maxResults 20.0", [](Json& a) { a["maxResults"] = 20.0; }, true},
        {"spaces only", [](Json& a) { a["query"] = "  \n\t\u3000"; }, false},
        {"no query", [](Json& a) { a.erase("query"); }, false},
        {"1001 characters", [](Json& a) { a["query"] = std::string(1001, 'q'); }, false},
        {"1000 two-byte characters", [&](Json& a) { a["query"] = accented; }, true},
        {"unknown engine", [](Json& a) { a["preferredEngine"] = "yahoo"; }, false},
        {"engine null", [](Json& a) { a["preferredEngine"] = nullptr; }, false},
        {"google_news", [](Json& a) { a["preferredEngine"] = "google_news"; }, true},
        {"empty scope", [](Json& a) { a["profileScope"] = ""; }, false},
        {"513-character scope", [](Json& a) { a["profileScope"] = std::string(513, 's'); }, false},
        {"512-character scope", [](Json& a) { a["profileScope"] = std::string(512, 's'); }, true},
    };
    int requests = 0;
    for (const auto& c : cases) {
        Json args = tides();
        c.change(args);
        // Launch count before the request, to prove a refused case launched nothing.
        const auto launched = launcher.launches.size();
        // A new request id per case, so answerTo never picks up an earlier case's answer.
        const Json answer = search(args, "q" + std::to_string(++requests));
        if (c.accepted) {
            EXPECT_EQ(launcher.launches.size(), launched + 1) << c.name;
        } else {
            EXPECT_EQ(answer, failure("invalid_search_request")) << c.name;
            EXPECT_EQ(launcher.launches.size(), launched) << c.name;
        }
    }
}

// No installation, or a runtime that is not executable: both refuse with invalid_search_request,
// and the capabilities then report false.
TEST_F(AgentSearchTest, WithoutTheToolEverySearchIsRefused) {
    handler = makeHandler();  // no local Engine installation known
    bindWith(requestBody("browser.listTabs", "bind"));
    EXPECT_EQ(search(tides(), "a"), failure("invalid_search_request"));

    ::chmod(node().c_str(), 0644);  // installed, but the runtime cannot run
    handler = makeHandler(std::nullopt, kEngine, installDir());
    bindWith(requestBody("browser.listTabs", "bind"));
    EXPECT_EQ(search(tides(), "b"), failure("invalid_search_request"));
    post(requestBody("browser.getCapabilities", "caps"));
    EXPECT_EQ(answerTo("caps")["data"]["agentSearchAvailable"], false);
    EXPECT_TRUE(launcher.launches.empty());
}

// Tool behaviours and the answers they lead to, each run as a fresh search.
TEST_F(AgentSearchTest, WhatTheToolDoesDecidesTheAnswer) {
    const std::string good = R"({"outcome":{"n":1}})";
    std::string atTheCap = R"({"outcome":{"pad":""}})";
    // Trace: the template is 22 bytes, and padding goes in at size - 3, between the empty string's
    // quotes, so the JSON stays valid and reaches exactly kAgentSearchMaxOutputBytes.
    atTheCap.insert(atTheCap.size() - 3, std::string(kAgentSearchMaxOutputBytes - atTheCap.size(), 'p'));
    ASSERT_EQ(atTheCap.size(), kAgentSearchMaxOutputBytes);
    struct Case {
        const char* name;
        FakeProcessLauncher::Script script;
        Json answer;
        bool terminatedByUs = false;
    };
    // A nonzero exit or a signal fails the search. Output with no outcome gives ok with null data.
    // Non-object, non-JSON, empty and deeply nested output fail. Output past the cap is terminated
    // and fails. A launch error or refused input gives agent_search_unavailable.
    const std::vector<Case> cases = {
        {"exit 1", {.status = 1, .standardOutput = good}, failure("agent_search_failed")},
        {"killed", {.status = SIGKILL, .standardOutput = good}, failure("agent_search_failed")},
        {"no outcome", {.standardOutput = "{}"}, Json{{"ok", true}, {"data", nullptr}}},
        {"an array", {.standardOutput = "[1]"}, failure("agent_search_failed")},
        {"not JSON", {.standardOutput = "Searching...\n"}, failure("agent_search_failed")},
        {"nothing", {}, failure("agent_search_failed")},
        {"nested past any answer",
         {.standardOutput = R"({"outcome":)" + std::string(300, '[') + std::string(300, ']') + "}"},
         failure("agent_search_failed")},
        {"exactly the cap", {.standardOutput = atTheCap},
         Json{{"ok", true}, {"data", {{"pad", std::string(kAgentSearchMaxOutputBytes - 22, 'p')}}}}},
        {"one byte past the cap", {.standardOutput = atTheCap + " "}, failure("agent_search_failed"), true},
        {"150000 bytes", {.standardOutput = std::string(150000, ' ') + good}, failure("agent_search_failed"), true},
        {"cannot start", {.launchError = Error("NSCocoaErrorDomain", 4, "missing")}, failure("agent_search_unavailable")},
        {"takes no input", {.standardOutput = good, .refusesInput = true}, failure("agent_search_unavailable"), true},
    };
    int requests = 0;
    for (const auto& c : cases) {
        toolAnswers(c.script);
        // Cleared per case, so terminated() sees only this case's signals.
        launcher.childSignals.clear();
        EXPECT_EQ(search(tides(), "t" + std::to_string(++requests)), c.answer) << c.name;
        EXPECT_EQ(terminated(), c.terminatedByUs) << c.name;
        // Whatever the outcome, the window is left without a running search.
        EXPECT_EQ(handler->agentSearchProcess, nullptr) << c.name;
    }
}

// The held first search keeps the tool running. A second search is refused without a launch, and
// stop is answered at once and sends SIGTERM. When the held work completes, the first request gets
// exactly one failure answer.
TEST_F(AgentSearchTest, OneSearchAtATimeAndAStoppedSearchFails) {
    toolAnswers({.runsUntilKilled = true});
    searchQueue.hold = true;
    // A null Json: no answer yet while the work is held.
    EXPECT_EQ(search(tides(), "first"), Json());
    EXPECT_EQ(search(tides(), "second"), failure("invalid_search_request"));
    EXPECT_EQ(launcher.launches.size(), 1u);

    EXPECT_EQ(stop(), (Json{{"ok", true}}));
    EXPECT_TRUE(terminated());
    searchQueue.release();
    EXPECT_EQ(answerTo("first"), failure("agent_search_failed"));
    EXPECT_EQ(answersTo("first"), 1);
    EXPECT_EQ(handler->agentSearchProcess, nullptr);

    // Stopping without a search is answered too; the next search runs.
    EXPECT_EQ(stop("stop2"), (Json{{"ok", true}}));
    toolAnswers({.standardOutput = "{}"});
    EXPECT_EQ(search(tides(), "third")["ok"], true);
}

// A tool deaf to SIGTERM is killed after the grace, whether the search was stopped or its
// window went away: the stop is answered and no tool is left running.
TEST_F(AgentSearchTest, AToolThatIgnoresTerminationIsKilled) {
    // Runs once for each way a search can end.
    for (const bool invalidated : {false, true}) {
        SCOPED_TRACE(invalidated ? "window invalidated" : "search stopped");
        launcher.childSignals.clear();
        toolAnswers({.runsUntilKilled = true, .ignoresTerm = true});
        searchQueue.hold = true;
        const std::string requestId = invalidated ? "deaf-closed" : "deaf-stopped";
        search(tides(), requestId);
        // Invalidation and stop must both lead to the SIGTERM-then-SIGKILL sequence below.
        if (invalidated) handler->invalidate();
        else stop();
        searchQueue.release();
        ASSERT_FALSE(launcher.childSignals.empty());
        EXPECT_EQ(launcher.childSignals.front().second, SIGTERM);
        EXPECT_EQ(launcher.childSignals.back().second, SIGKILL);
        // An invalidated window gets no answer; a stopped search gets a failure.
        EXPECT_EQ(answerTo(requestId), invalidated ? Json() : failure("agent_search_failed"));
    }
}

// The deadline is 50s from launch: no SIGTERM at 49s, SIGTERM at 50s.
TEST_F(AgentSearchTest, TheToolIsTerminatedFiftySecondsAfterItsLaunch) {
    toolAnswers({.runsUntilKilled = true});
    searchQueue.hold = true;
    search(tides(), "slow");
    loop.advance(49s);
    EXPECT_FALSE(terminated());
    loop.advance(1s);
    EXPECT_TRUE(terminated());
    searchQueue.release();
    EXPECT_EQ(answerTo("slow"), failure("agent_search_failed"));

    // A search that ended leaves no deadline behind.
    launcher.childSignals.clear();
    toolAnswers({.standardOutput = "{}"});
    search(tides(), "quick");
    // 60s after a finished search, no signal has been sent.
    loop.advance(60s);
    EXPECT_FALSE(terminated());
    EXPECT_EQ(answerTo("quick")["ok"], true);
}

// Only the window's current search may answer: a result of one the window no longer runs
// must not take the place of, or end, the one it runs now.
TEST_F(AgentSearchTest, ALateResultOfAReplacedSearchIsDropped) {
    // Resetting agentSearchProcess leaves the old search running but no longer the window's
    // current one.
    toolAnswers({.standardOutput = R"({"outcome":"old"})"});
    searchQueue.hold = true;
    search(tides(), "old");
    const auto replaced = handler->agentSearchProcess;
    ASSERT_NE(replaced, nullptr);
    handler->agentSearchProcess.reset();
    toolAnswers({.standardOutput = R"({"outcome":"new"})"});
    search(tides(), "new");
    const auto current = handler->agentSearchProcess;
    ASSERT_NE(current, nullptr);

    // The old result gets no answer, and it neither replaces nor ends the new search, which
    // answers with its own outcome.
    searchQueue.release();  // the old result arrives first
    EXPECT_EQ(answersTo("old"), 0);
    EXPECT_EQ(answerTo("new"), (Json{{"ok", true}, {"data", "new"}}));
    EXPECT_EQ(handler->agentSearchProcess, nullptr);
}

// Invalidation terminates the tool, clears the running search and cancels the pending work.
// Releasing the queue afterwards delivers nothing to the web view.
TEST_F(AgentSearchTest, InvalidationEndsTheSearchWithoutAnAnswer) {
    toolAnswers({.runsUntilKilled = true});
    searchQueue.hold = true;
    search(tides(), "pending");
    ASSERT_EQ(searchQueue.pending.size(), 1u);
    // The work's context is kept to inspect it after invalidation.
    const auto work = searchQueue.pending[0].context;

    handler->invalidate();
    EXPECT_TRUE(terminated());
    EXPECT_EQ(handler->agentSearchProcess, nullptr);
    EXPECT_TRUE(work->isCancelled()) << "the worker is told nobody waits for it";
    const auto delivered = webView->calls.size();
    searchQueue.release();
    EXPECT_EQ(webView->calls.size(), delivered);
}

}  // namespace
