// The keys an agent may press, by the names the page uses, with what a trusted key event
// for each carries. Immutable table; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pellora {

struct AgentKey {
    std::string_view name;
    int windowsVirtualKeyCode = 0;

    // The key of that exact (case-sensitive) name; absent for every other name.
    static std::optional<AgentKey> named(std::string_view name);

    // What the key events say: "Tab" for "Shift+Tab", a space for "Space", else the name.
    std::string_view eventKey() const;
    // Shift (8) for "Shift+Tab", else none.
    int modifiers() const;
    // The text a key-down types: "\r" for "Enter", " " for "Space", else none.
    std::optional<std::string_view> text() const;
};

}  // namespace pellora
