// A browser's DevTools-shaped calls as its observers see them: hands out message ids (1
// upward, per browser) and delivers each result to the observers from the main loop, never
// inside the call that asked for it. Main thread only; owned by the browser host.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/BrowserHost.h"

namespace pellora {

class DevToolsResultDispatcher {
public:
    // The id a call gets: the one asked for when positive, else the next of this browser's own.
    int assignId(int requested);
    void addObserver(std::weak_ptr<DevToolsMessageObserver> observer);
    // Every observer still alive when the loop gets to it hears the result.
    void deliver(int messageId, bool success, std::string result) const;
    // A DevTools error object as the result of a failed call.
    static std::string errorText(const std::string& message);

private:
    int lastId_ = 0;
    std::vector<std::weak_ptr<DevToolsMessageObserver>> observers_;
};

}  // namespace pellora
