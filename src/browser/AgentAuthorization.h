// The grant an agent's page command runs under, taken when the command passed the
// authorization check, and the checks its later answers repeat against the tab. Value
// type; main thread only. Times are wall-clock seconds since 1970.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "browser/BrowserRequest.h"
#include "browser/TabRecord.h"

namespace pellora {

struct AgentAuthorization {
    std::string controlId;
    std::uint64_t grantEpoch = 0;
    std::string grantOrigin;
    std::uint64_t navigationGeneration = 0;
    std::weak_ptr<BrowserHost> browser;

    // The request's controlId and grantEpoch name the tab's unexpired grant, the tab has a
    // browser, and its current page is of the granted origin. Absent otherwise.
    static std::optional<AgentAuthorization> check(const BrowserRequest& request, const TabRecord& tab, double now);

    // The same grant, unexpired.
    bool grantHolds(const TabRecord& tab, double now) const;
    // ... on the same browser and the same page load.
    bool holdsOnSamePage(const TabRecord& tab, double now) const;
    // ... and the page is still of the granted origin.
    bool holdsOnGrantedPage(const TabRecord& tab, double now) const;
};

}  // namespace pellora
