/*
 * Raises SIGHUP, SIGTERM and SIGINT in turn and checks that the watch callback gets each signal's
 * name, in that order. The names arrive only when the default GLib context is iterated, not during
 * raise. The inner scope ends the watcher before the final comparison.
 */
#include "platform/linux/glib/GLibTerminationSignals.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

namespace pellora {
namespace {

TEST(GLibTerminationSignalsTest, EachSignalArrivesOnTheLoopByName) {
    std::vector<std::string> heard;
    {
        GLibTerminationSignals signals;
        signals.watch([&](const std::string& name) { heard.push_back(name); });
        for (int number : {SIGHUP, SIGTERM, SIGINT}) {
            const auto before = heard.size();
            std::raise(number);
            EXPECT_EQ(heard.size(), before);  // nothing runs inside the handler
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            // Iterates until this signal's name arrives or 5 s pass; a name that never arrives
            // shows up in the final comparison.
            while (heard.size() == before && std::chrono::steady_clock::now() < deadline) {
                g_main_context_iteration(nullptr, FALSE);
            }
        }
    }
    EXPECT_EQ(heard, (std::vector<std::string>{"SIGHUP", "SIGTERM", "SIGINT"}));
}

}  // namespace
}  // namespace pellora
