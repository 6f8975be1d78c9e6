// The Engine's in-flight answer: never crash, and a decoded envelope survives being
// written back and decoded again unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "shell/QuitCoordinator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using pellora::QuitCoordinator;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    auto envelope = QuitCoordinator::Envelope::decode(input);
    if (!envelope) return 0;
    std::string written = "{\"sessions_active\":" + std::to_string(envelope->sessions_active) +
                          ",\"works_in_progress\":" + std::to_string(envelope->works_in_progress) + "}";
    auto again = QuitCoordinator::Envelope::decode(written);
    if (!again || again->sessions_active != envelope->sessions_active ||
        again->works_in_progress != envelope->works_in_progress) {
        __builtin_trap();
    }
    return 0;
}
