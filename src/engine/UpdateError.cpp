/*
 * Builds the Update-domain error, always with code 1 and the given message.
 */
#include "engine/UpdateError.h"

namespace pellora {

Error updateError(std::string message) { return Error(kUpdateErrorDomain, 1, std::move(message)); }

}  // namespace pellora
