// SIGTERM, SIGINT and SIGHUP delivered through the GLib main loop (g_unix_signal_add).
// Main thread only; owned by main(); stops listening when destroyed.
#pragma once

#include <glib.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/TerminationSignals.h"

namespace pellora {

class GLibTerminationSignals final : public TerminationSignals {
public:
    GLibTerminationSignals() = default;
    ~GLibTerminationSignals() override;
    GLibTerminationSignals(const GLibTerminationSignals&) = delete;
    GLibTerminationSignals& operator=(const GLibTerminationSignals&) = delete;

    void watch(std::function<void(const std::string& name)> heard) override;

private:
    struct Watch {
        std::string name;
        std::function<void(const std::string&)> heard;
    };
    std::vector<std::unique_ptr<Watch>> watches_;
    std::vector<guint> sources_;
};

}  // namespace pellora
