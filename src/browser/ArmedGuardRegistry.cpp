/*
 * Keeps one set of tab ids per session file, so adding the same tab twice stores it once and an
 * unknown file contains nothing.
 */
#include "browser/ArmedGuardRegistry.h"

namespace pellora {

void ArmedGuardRegistry::add(const std::string& sessionFilePath, const std::string& tabId) {
    entries_[sessionFilePath].insert(tabId);
}

bool ArmedGuardRegistry::contains(const std::string& sessionFilePath, const std::string& tabId) const {
    auto found = entries_.find(sessionFilePath);
    return found != entries_.end() && found->second.count(tabId) != 0;
}

}  // namespace pellora
