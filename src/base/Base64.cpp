/*
 * Encodes bytes as padded base64 through OpenSSL's block encoder.
 */
#include "base/Base64.h"

#include <openssl/evp.h>

namespace pellora {

std::string base64Encode(std::string_view bytes) {
    // Four output characters per started group of three input bytes: 5 bytes give 4 * ((5 + 2) /
    // 3) = 8.
    std::string encoded(4 * ((bytes.size() + 2) / 3), '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                        reinterpret_cast<const unsigned char*>(bytes.data()),
                                        static_cast<int>(bytes.size()));
    encoded.resize(static_cast<std::size_t>(written));
    return encoded;
}

}  // namespace pellora
