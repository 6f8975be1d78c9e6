// A login item service for unit tests: its status is a field; registering and unregistering
// count their calls, fail with the text the test set, and move the status as the test says.
#pragma once

#include <optional>
#include <string>

#include "base/Error.h"
#include "platform/LoginItemService.h"

namespace pellora {

class FakeLoginItemService final : public LoginItemService {
public:
    LoginItemStatus current = LoginItemStatus::notRegistered;
    std::optional<std::string> registerFailure;
    std::optional<std::string> unregisterFailure;
    // The status after an unregister call; absent: not registered when it succeeded,
    // unchanged when it failed.
    std::optional<LoginItemStatus> statusAfterUnregister;
    int registers = 0;
    int unregisters = 0;

    LoginItemStatus status() const override { return current; }
    void registerItem() override {
        ++registers;
        if (registerFailure) throw Error("Fake.LoginItem", 1, *registerFailure);
        current = LoginItemStatus::enabled;
    }
    void unregisterItem() override {
        ++unregisters;
        if (statusAfterUnregister) current = *statusAfterUnregister;
        if (unregisterFailure) throw Error("Fake.LoginItem", 2, *unregisterFailure);
        if (!statusAfterUnregister) current = LoginItemStatus::notRegistered;
    }
};

}  // namespace pellora
