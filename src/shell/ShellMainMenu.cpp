/*
 * Raises the shared shortcut flag only while the platform call runs, then restores its earlier
 * value, even if that call throws.
 */
#include "shell/ShellMainMenu.h"

namespace pellora {

bool ShellMainMenu::performKeyEquivalent(const std::function<bool()>& platformHandling) {
    const bool previous = isPerformingKeyEquivalent;
    isPerformingKeyEquivalent = true;
    struct Restore {
        bool value;
        ~Restore() { isPerformingKeyEquivalent = value; }
    } restore{previous};
    return platformHandling();
}

}  // namespace pellora
