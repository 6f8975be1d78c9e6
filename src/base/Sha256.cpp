/*
 * Computes SHA-256 digests and HMAC-SHA256 signatures with OpenSSL one-shot calls and renders the
 * 32 digest bytes as lower-case hex.
 */
#include "base/Sha256.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

namespace pellora {

namespace {

std::string hexDigest(const unsigned char (&digest)[SHA256_DIGEST_LENGTH]) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * SHA256_DIGEST_LENGTH);
    for (unsigned char byte : digest) {
        // High nibble first: byte 0xa7 becomes 'a' then '7'.
        hex.push_back(kDigits[byte >> 4]);
        hex.push_back(kDigits[byte & 0x0f]);
    }
    return hex;
}

}  // namespace

std::string sha256Hex(std::string_view bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    return hexDigest(digest);
}

std::string hmacSha256Hex(std::string_view key, std::string_view bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    unsigned int length = 0;
    // Keys of any length are accepted; HMAC hashes a key longer than the SHA-256 block first.
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(bytes.data()),
         bytes.size(), digest, &length);
    return hexDigest(digest);
}

}  // namespace pellora
