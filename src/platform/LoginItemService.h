// The application's own login item (the application opens when the person logs in): its
// status, and registering and unregistering it. Main thread only; owned by main() (or a
// test) and used by the shell's login item.
#pragma once

namespace pellora {

// The values keep the platform's numbering: they are compared and reported as numbers.
enum class LoginItemStatus : int { notRegistered = 0, enabled = 1, requiresApproval = 2, notFound = 3 };

class LoginItemService {
public:
    virtual ~LoginItemService() = default;
    virtual LoginItemStatus status() const = 0;
    // Both throw pellora::Error with the platform's description when they fail.
    virtual void registerItem() = 0;
    virtual void unregisterItem() = 0;
};

}  // namespace pellora
