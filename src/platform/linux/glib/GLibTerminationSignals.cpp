/*
 * Delivers SIGTERM, SIGINT and SIGHUP to one callback from the GLib main loop; the destructor
 * removes every source that watch added.
 */
#include "platform/linux/glib/GLibTerminationSignals.h"

#include <glib-unix.h>

#include <csignal>

namespace pellora {

GLibTerminationSignals::~GLibTerminationSignals() {
    for (guint source : sources_) g_source_remove(source);
}

void GLibTerminationSignals::watch(std::function<void(const std::string& name)> heard) {
    const std::pair<int, const char*> signals[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
    for (const auto& [number, name] : signals) {
        // Each Watch sits behind a unique_ptr, so the pointer handed to GLib stays valid as the
        // vector grows.
        watches_.push_back(std::make_unique<Watch>(Watch{name, heard}));
        sources_.push_back(g_unix_signal_add(
            number,
            [](gpointer data) -> gboolean {
                auto* watch = static_cast<Watch*>(data);
                watch->heard(watch->name);
                // Continuing keeps the source, so a repeated signal reaches the callback again.
                return G_SOURCE_CONTINUE;
            },
            watches_.back().get()));
    }
}

}  // namespace pellora
