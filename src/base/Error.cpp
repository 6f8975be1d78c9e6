/*
 * Turns a caught exception into text: its description for users, or domain, code and description
 * for logs; exceptions other than Error give what().
 */
#include "base/Error.h"

#include <exception>

namespace pellora {

std::string describeError(const std::exception& error) {
    if (auto* typed = dynamic_cast<const Error*>(&error)) return typed->localizedDescription();
    return error.what();
}

std::string debugDescribeError(const std::exception& error) {
    auto* typed = dynamic_cast<const Error*>(&error);
    if (!typed) return error.what();
    return "Error Domain=" + typed->domain() + " Code=" + std::to_string(typed->code()) + " \"" +
           typed->localizedDescription() + "\"";
}

std::string describeCurrentException() {
    try {
        // Rethrows the exception in flight, so this is only valid while a catch handler is
        // running.
        throw;
    } catch (const std::exception& error) {
        return describeError(error);
    } catch (...) {
        return "Unknown error";
    }
}

}  // namespace pellora
