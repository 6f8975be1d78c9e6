// SHA-256 digests and HMAC-SHA256 signatures. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace pellora {

// The digest of `bytes` as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view bytes);

// The HMAC-SHA256 of `bytes` under `key` as 64 lower-case hexadecimal digits.
std::string hmacSha256Hex(std::string_view key, std::string_view bytes);

}  // namespace pellora
