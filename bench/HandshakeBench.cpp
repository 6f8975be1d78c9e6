// What verifying an Engine costs against a bare libcurl GET of the same handshake URL on
// loopback: the same library with nothing of ours around it (no worker hand-off, main-loop
// wake-up, coroutine or decoding), set up as a plain client would set up one request: a
// handle of its own and the handshake's time limits. Medians over 200 runs each, measured in the same run;
// prints the ratio (target: at most 1.2).
#include <curl/curl.h>
#include <glib.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "../tests/fakes/NullUserDefaults.h"
#include "../tests/integration/platform/ScriptedHttpServer.h"
#include "BenchMain.h"
#include "base/Task.h"
#include "connections/EngineConnectionProbe.h"
#include "platform/linux/net/CurlHttpClient.h"
#include "platform/linux/glib/GLibEventLoop.h"

using namespace pellora;
using namespace pellora::bench;

namespace {

constexpr int kRuns = 200;
constexpr const char* kBody =
    R"({"product":"pellora","version":"1.0.0","desktop_protocol":1,"capabilities":["browser.v1","client.recovery.v1"]})";

std::size_t discard(char*, std::size_t size, std::size_t count, void* body) {
    static_cast<std::string*>(body)->append(size * count, ' ');
    return size * count;
}

double bareCurl(const std::string& url) {
    const auto started = Clock::now();
    CURL* curl = curl_easy_init();
    std::string body;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(EngineConnectionProbe::requestTimeout * 1000));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(EngineConnectionProbe::resourceTimeout * 1000));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    const CURLcode code = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    if (code != CURLE_OK || body.empty()) std::fprintf(stderr, "bare curl failed: %d\n", code);
    return std::chrono::duration<double>(Clock::now() - started).count();
}

double handshake(const EngineConnectionProbe& probe, const std::string& origin) {
    const auto started = Clock::now();
    bool done = false;
    spawn([](const EngineConnectionProbe& verifier, std::string target, bool& finished) -> Task<void> {
        try {
            auto answer = co_await verifier.verify(target);
            if (answer.capabilities.empty()) std::fprintf(stderr, "no capabilities\n");
        } catch (const std::exception& error) {
            std::fprintf(stderr, "handshake failed: %s\n", error.what());
        }
        finished = true;
    }(probe, origin, done));
    while (!done) g_main_context_iteration(nullptr, TRUE);
    return std::chrono::duration<double>(Clock::now() - started).count();
}

}  // namespace

int main() {
    GLibEventLoop loop;
    MainLoopScope scope(loop);
    NullUserDefaults defaults;  // error texts in the system language
    UserDefaults::setStandard(&defaults);
    testing::ScriptedHttpServer server;
    server.route("/api/pellora/desktop/handshake", testing::ScriptedHttpServer::answer(200, kBody));
    const std::string origin = "http://127.0.0.1:" + std::to_string(server.port());
    CurlHttpClient client;
    EngineConnectionProbe probe(client);

    // Interleaved, so that both see the same machine load.
    std::vector<double> ours, baseline;
    for (int warm = 0; warm < 10; ++warm) {
        handshake(probe, origin);
        bareCurl(EngineConnectionProbe::handshakeURL(origin));
    }
    for (int run = 0; run < kRuns; ++run) {
        ours.push_back(handshake(probe, origin));
        baseline.push_back(bareCurl(EngineConnectionProbe::handshakeURL(origin)));
    }
    const double oursMedian = median(ours), baselineMedian = median(baseline);
    std::printf("handshake (verify)      median %8.1f us over %d runs\n", oursMedian * 1e6, kRuns);
    std::printf("bare libcurl GET        median %8.1f us over %d runs\n", baselineMedian * 1e6, kRuns);
    std::printf("ratio handshake / bare curl: %.2f (target <= 1.2)\n", oursMedian / baselineMedian);
    UserDefaults::setStandard(nullptr);
    return 0;
}
