/*
 * Keeps one surface id per tab id and decides, command by command, whether a request may reach the
 * controller. A mount needs both ids non-empty; bounds, visibility and activation need the surface
 * that holds the tab; unmount also releases it. `record` sets a holder and `takeAll` empties the
 * map.
 */
#include "bridge/BrowserSurfaceLeaseState.h"

#include <utility>

namespace pellora {

bool BrowserSurfaceLeaseState::holds(const std::optional<std::string>& tabId,
                                     const std::optional<std::string>& surfaceId) const {
    // If either id is missing, the surface never holds the tab, even when the map has an entry for
    // it.
    if (!tabId || !surfaceId) return false;
    auto lease = leasesByTab.find(*tabId);
    return lease != leasesByTab.end() && lease->second == *surfaceId;
}

bool BrowserSurfaceLeaseState::admit(const std::string& command, const std::optional<std::string>& tabId,
                                     const std::optional<std::string>& surfaceId) {
    if (command == "browser.mount") {
        // An existing lease is not checked here, so a second surface may mount a held tab, and
        // `record` then replaces the holder.
        return tabId && !tabId->empty() && surfaceId && !surfaceId->empty();
    }
    if (command == "browser.updateBounds" || command == "browser.setVisible" || command == "browser.activateTab") {
        return holds(tabId, surfaceId);
    }
    if (command == "browser.unmount") {
        if (!holds(tabId, surfaceId)) return false;
        leasesByTab.erase(*tabId);
        return true;
    }
    // Any other command passes, including an unknown one. closeTab releases the tab whichever
    // surface held it.
    if (command == "browser.closeTab" && tabId) leasesByTab.erase(*tabId);
    return true;
}

void BrowserSurfaceLeaseState::record(const std::string& tabId, const std::string& surfaceId) {
    leasesByTab[tabId] = surfaceId;
}

std::map<std::string, std::string> BrowserSurfaceLeaseState::takeAll() { return std::exchange(leasesByTab, {}); }

}  // namespace pellora
