// SHA-256 digests. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace pellora {

// The digest of `bytes` as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view bytes);

}  // namespace pellora
