/*
 * Wraps the login item service with two policies. The menu toggle absorbs any failure by logging
 * it and showing an alert that does not wait for an answer, then reports the status read
 * afterwards. The uninstall path is strict: it succeeds only when the item ends up not registered
 * or not found.
 */
#include "shell/LoginItem.h"

#include "base/Error.h"
#include "base/Log.h"
#include "texts/LocalizedText.h"

namespace pellora {

namespace {

bool isGone(LoginItemStatus status) {
    return status == LoginItemStatus::notRegistered || status == LoginItemStatus::notFound;
}

}  // namespace

LoginItem::LoginItem(LoginItemService& service, Alerts& alerts) : service_(service), alerts_(alerts) {}

bool LoginItem::isLoginItemEnabled() const { return service_.status() == LoginItemStatus::enabled; }

bool LoginItem::toggleLoginItem() {
    try {
        if (isLoginItemEnabled()) {
            service_.unregisterItem();
        } else {
            service_.registerItem();
        }
    } catch (const std::exception& error) {
        const std::string description = describeError(error);
        logLine("[shell] LoginItem toggle failed: " + description);
        alerts_.beginModal(AlertSpec{localizedText(TextTable::shell, 25), description,
                                     {localizedText(TextTable::shell, 5)}},
                           nullptr);
    }
    // The status is read again rather than inferred from the branch taken, so a failed register or
    // unregister reports the unchanged state.
    return isLoginItemEnabled();
}

Task<void> LoginItem::unregisterLoginItem() {
    const auto status = service_.status();
    if (status != LoginItemStatus::enabled && status != LoginItemStatus::requiresApproval) {
        if (isGone(status)) co_return;
        throw Error(kErrorDomain, kUnknownStatus, "Unknown login item status.");
    }
    try {
        service_.unregisterItem();
    } catch (...) {
        // An unregister that throws still counts as success when the item is gone afterwards;
        // otherwise the platform's error propagates.
        if (isGone(service_.status())) co_return;
        throw;
    }
    if (!isGone(service_.status())) throw Error(kErrorDomain, kStillRegistered, "The login item is still registered.");
}

}  // namespace pellora
