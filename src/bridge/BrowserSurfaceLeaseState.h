// Which page surface holds each tab: a surface command passes only for the surface that
// mounted the tab, so one part of the page cannot move or hide another part's browser.
// Main thread only; owned by the window's browser bridge.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace pellora {

struct BrowserSurfaceLeaseState {
    std::map<std::string, std::string> leasesByTab;  // tab id → surface id

    // Applies the lease rule of `command` and says whether the request may reach the
    // controller; unmount and closeTab release a lease. A mount passes with a tab and a
    // surface named, and its lease is recorded once the controller has mounted the tab.
    bool admit(const std::string& command, const std::optional<std::string>& tabId,
               const std::optional<std::string>& surfaceId);
    // `surfaceId` holds `tabId` from now on, in place of any earlier surface.
    void record(const std::string& tabId, const std::string& surfaceId);
    // Every lease, leaving none.
    std::map<std::string, std::string> takeAll();

private:
    bool holds(const std::optional<std::string>& tabId, const std::optional<std::string>& surfaceId) const;
};

}  // namespace pellora
