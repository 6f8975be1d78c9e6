// The main menu's knowledge of how an action was triggered: while the platform handles a
// key press that may match a menu shortcut, isPerformingKeyEquivalent is set, so an action
// can tell a shortcut from a click (the reload action ignores a shortcut meant for the
// native browser). Main thread only; process-wide state, no instances.
#pragma once

#include <functional>

namespace pellora {

class ShellMainMenu {
public:
    ShellMainMenu() = delete;

    // Raises the flag around `platformHandling` (restoring the value it had, so nested
    // handling keeps it) and answers what the platform answered.
    static bool performKeyEquivalent(const std::function<bool()>& platformHandling);

    static inline bool isPerformingKeyEquivalent = false;
};

}  // namespace pellora
