/*
 * Builds the shared lifecycle failure errors with their localized text, and picks the text a
 * person sees for any error that ends a lifecycle flow.
 */
#include "engine/LifecycleFailure.h"

#include <string_view>

#include "engine/UpdateError.h"
#include "texts/LocalizedText.h"

namespace pellora {

namespace {

constexpr std::string_view kUninstallErrorDomain = "Pellora.Uninstall";

}  // namespace

// The case's numeric value is both the error code and the row looked up in the lifecycleFailure
// text table, so the enum order must match that table.
LifecycleFailure::LifecycleFailure(LifecycleFailureCase failure)
    : Error(kDomain, static_cast<int>(failure),
            localizedText(TextTable::lifecycleFailure, static_cast<std::size_t>(failure))) {}

std::string lifecycleErrorText(const std::exception& error) {
    // Tested before the Error cast, because a LifecycleFailure is also an Error and would
    // otherwise fall through to describeError.
    if (dynamic_cast<const LifecycleFailure*>(&error)) return error.what();
    if (const auto* typed = dynamic_cast<const Error*>(&error)) {
        if (typed->domain() == kUpdateErrorDomain) return localizedText(TextTable::lifecycleError, 0);
        if (typed->domain() == kUninstallErrorDomain) return localizedText(TextTable::lifecycleError, 1);
    }
    return describeError(error);
}

}  // namespace pellora
