/*
 * Verifies Ed25519 signatures through OpenSSL's EVP interface, decoding key and signature from
 * padded base64 first. fromBase64 builds the key once and shares it among copies; verify decodes
 * the signature and checks it against a message in one EVP_DigestVerify call; verifyFile maps the
 * whole file read-only and passes the mapping to verify.
 */
#include "platform/posix/update/Ed25519Verifier.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include "base/Strings.h"
#include "platform/posix/Fd.h"

namespace pellora {

namespace {

constexpr std::size_t kPublicKeyBytes = 32;
constexpr std::size_t kSignatureBytes = 64;

// A read-only mapping of a whole file, released when dropped.
class MappedFile {
public:
    explicit MappedFile(const std::filesystem::path& path) {
        Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        struct stat info {};
        if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return;
        size_ = static_cast<std::size_t>(info.st_size);
        readable_ = true;
        // An empty regular file stays readable with no mapping, since mmap refuses length zero;
        // bytes() then yields an empty view that is still verified.
        if (size_ == 0) return;
        void* address = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd.get(), 0);
        if (address == MAP_FAILED) {
            readable_ = false;
            return;
        }
        ::madvise(address, size_, MADV_SEQUENTIAL);
        ::madvise(address, size_, MADV_WILLNEED);
        address_ = address;
    }
    ~MappedFile() {
        if (address_) ::munmap(address_, size_);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    bool readable() const { return readable_; }
    std::string_view bytes() const {
        return address_ ? std::string_view(static_cast<const char*>(address_), size_) : std::string_view();
    }

private:
    void* address_ = nullptr;
    std::size_t size_ = 0;
    bool readable_ = false;
};

}  // namespace

std::optional<std::string> Ed25519Verifier::decodeBase64(std::string_view text) {
    text = trimmedWhitespace(text);
    // Padded base64 always comes in groups of four characters, so any other length is refused
    // before decoding.
    if (text.empty() || text.size() % 4 != 0) return std::nullopt;
    std::string decoded(text.size() / 4 * 3, '\0');
    const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(decoded.data()),
                                       reinterpret_cast<const unsigned char*>(text.data()),
                                       static_cast<int>(text.size()));
    if (length < 0) return std::nullopt;
    // EVP_DecodeBlock counts the padding as zero bytes.
    std::size_t padding = 0;
    if (text.back() == '=') ++padding;
    if (text.size() > 1 && text[text.size() - 2] == '=') ++padding;
    // A 32-byte key is 44 characters ending in one '=': 33 bytes are decoded and one padding byte
    // is dropped, giving 32.
    decoded.resize(static_cast<std::size_t>(length) - padding);
    return decoded;
}

std::optional<Ed25519Verifier> Ed25519Verifier::fromBase64(std::string_view publicKey) {
    auto raw = decodeBase64(publicKey);
    // Anything that does not decode to exactly 32 bytes is refused before OpenSSL sees it.
    if (!raw || raw->size() != kPublicKeyBytes) return std::nullopt;
    EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                                reinterpret_cast<const unsigned char*>(raw->data()), raw->size());
    if (!key) return std::nullopt;
    // The shared_ptr frees the key with EVP_PKEY_free when the last copy goes.
    return Ed25519Verifier(std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free));
}

bool Ed25519Verifier::verify(std::string_view message, std::string_view base64Signature) const {
    auto signature = decodeBase64(base64Signature);
    if (!signature || signature->size() != kSignatureBytes) return false;
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // Ed25519 takes no separate digest, so the digest type is null and the whole message goes into
    // the single EVP_DigestVerify call.
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key_.get()) != 1) return false;
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature->data()),
                            signature->size(), reinterpret_cast<const unsigned char*>(message.data()),
                            message.size()) == 1;
}

bool Ed25519Verifier::verifyFile(const std::filesystem::path& path, std::string_view base64Signature) const {
    MappedFile file(path);
    // An unreadable file fails verification rather than raising an error.
    return file.readable() && verify(file.bytes(), base64Signature);
}

}  // namespace pellora
