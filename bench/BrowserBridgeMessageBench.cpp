// What the browser bridge spends on the body of a large request: a page's request whose
// args hold 40,000 keys (about 0.5 MB), read the way the bridge reads it (size and nesting
// checks, the parse into sorted maps, the checks of the request's fields, and the copy the
// controller takes), against the baseline of parsing the same text into the order-keeping
// JSON type, whose every insert searches the keys before it. Medians of a few rounds each;
// the ratio is printed at the end.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchMain.h"
#include "base/Json.h"
#include "bridge/BrowserBridgeMessage.h"

using namespace pellora;
using namespace pellora::bench;

namespace {

constexpr const char* kWindowID = "mac_BENCH";
constexpr int kKeys = 40000;
constexpr int kRounds = 5;

std::string largeRequest() {
    FastJson args = FastJson::object();
    for (int i = 0; i < kKeys; ++i) args["key" + std::to_string(i)] = i;
    const FastJson request{{"protocolVersion", 1},
                           {"windowId", kWindowID},
                           {"documentId", "0123456789abcdef0123456789abcdef"},
                           {"requestId", "r1"},
                           {"command", "browser.listTabs"},
                           {"args", args}};
    return request.dump();
}

// The median wall time of `read` over the rounds, in milliseconds; false when a round
// did not produce what it should.
template <typename Read>
bool medianMs(Read read, double& result) {
    std::vector<double> rounds;
    for (int i = 0; i < kRounds; ++i) {
        const auto started = Clock::now();
        if (!read()) return false;
        rounds.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
    }
    result = median(rounds);
    return true;
}

}  // namespace

int main() {
    const std::string text = largeRequest();
    double bridge = 0, ordered = 0;
    const bool measured = medianMs(
                              [&] {
                                  auto message = BrowserBridgeMessage::parse(text, kWindowID);
                                  return message && message->request()["args"].size() == kKeys;
                              },
                              bridge) &&
                          medianMs(
                              [&] {
                                  Json parsed = Json::parse(text, nullptr, false);
                                  return !parsed.is_discarded() && parsed["args"].size() == kKeys;
                              },
                              ordered);
    if (!measured) {
        std::fprintf(stderr, "a request of %d keys was not read whole\n", kKeys);
        return 1;
    }
    std::printf("bridge read of a %zu-byte request with %d keys, median of %d: %.1f ms\n", text.size(), kKeys, kRounds,
                bridge);
    std::printf("order-keeping parse of the same text, median of %d: %.1f ms\n", kRounds, ordered);
    std::printf("ratio bridge read / order-keeping parse: %.3f (target well below 1)\n", bridge / ordered);
    return 0;
}
