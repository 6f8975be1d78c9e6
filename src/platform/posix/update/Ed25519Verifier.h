// Checks Ed25519 signatures against one public key with OpenSSL. Ed25519 signs the whole
// message in one pass (it hashes the message twice), so a file is checked by mapping it
// and verifying the mapping at once. Immutable after construction; any thread. Copies
// share the key.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

typedef struct evp_pkey_st EVP_PKEY;

namespace pellora {

class Ed25519Verifier {
public:
    // A verifier for the base64 of a raw 32-byte public key; absent for anything else.
    static std::optional<Ed25519Verifier> fromBase64(std::string_view publicKey);
    // The bytes of standard, padded base64 (white space around it ignored); absent when
    // it is not that.
    static std::optional<std::string> decodeBase64(std::string_view text);

    // Whether `base64Signature` is this key's signature of `message`.
    bool verify(std::string_view message, std::string_view base64Signature) const;
    // The same for the bytes of the file at `path`; false when it cannot be read.
    bool verifyFile(const std::filesystem::path& path, std::string_view base64Signature) const;

private:
    explicit Ed25519Verifier(std::shared_ptr<EVP_PKEY> key) : key_(std::move(key)) {}
    std::shared_ptr<EVP_PKEY> key_;
};

}  // namespace pellora
