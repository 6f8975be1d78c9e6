// The navigation state of a tab as events and mount answers report it, and the event
// envelope. Pure functions; main thread.
#pragma once

#include <optional>
#include <string>

#include "base/Json.h"
#include "browser/TabRecord.h"

namespace pellora {

// An empty object when there is no tab.
Json navigationState(const std::string& tabId, const TabRecord* tab);

// {protocolVersion, windowId, type, tabId (when non-empty), data (when given)}.
Json browserEvent(const std::string& windowId, const std::string& type, const std::string& tabId,
                  std::optional<Json> data);

}  // namespace pellora
