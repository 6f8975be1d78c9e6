/*
 * Tells whether a thrown error is a failed secure connection by rebuilding the transport error
 * from its code.
 */
#include "platform/UrlLoadingError.h"

namespace pellora {

bool isSecureConnectionFailure(const std::exception& error) {
    const auto* loading = dynamic_cast<const Error*>(&error);
    // Other exception types and other domains answer false; the check needs only the code, so the
    // description stays empty.
    return loading && loading->domain() == HttpTransportError::domain &&
           HttpTransportError{loading->code(), {}}.isSecureConnectionFailure();
}

}  // namespace pellora
