#include "bridge/BrowserWorkerKey.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "base/Strings.h"

namespace pellora {

namespace {

constexpr std::size_t kKeyCharacters = 2 * BrowserWorkerKey::kKeyBytes;

// The length of the UTF-8 sequence `lead` opens; 0 for a byte no sequence opens with.
std::size_t sequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead < 0xC2) return 0;  // a continuation byte, or an overlong two-byte form
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return lead < 0xF5 ? 4 : 0;
}

// How many characters (code points) the UTF-8 `text` holds; absent when it is not UTF-8.
std::optional<std::size_t> utf8CharacterCount(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++count) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = sequenceLength(lead);
        if (length == 0 || i + length > text.size()) return std::nullopt;
        char32_t point = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return std::nullopt;
            point = (point << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and points past Unicode are not UTF-8.
        const char32_t least = length == 3 ? 0x800 : length == 4 ? 0x10000 : 0;
        if (point < least || (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF) return std::nullopt;
        i += length;
    }
    return count;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isPrivateRegularFile(const struct stat& info) {
    return S_ISREG(info.st_mode) && (info.st_mode & 077) == 0 &&
           static_cast<std::size_t>(info.st_size) <= BrowserWorkerKey::kMaxFileBytes;
}

// The file's bytes when it is a private regular file of a key's size. It is looked at
// before it is opened, so a FIFO, a device or a link is never opened; the open neither
// follows a link nor waits, and the opened file must be the one looked at.
std::optional<std::string> readPrivateFile(const std::filesystem::path& file) {
    struct stat seen {};
    if (::lstat(file.c_str(), &seen) != 0 || !isPrivateRegularFile(seen)) return std::nullopt;
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !isPrivateRegularFile(opened) || opened.st_dev != seen.st_dev ||
        opened.st_ino != seen.st_ino) {
        return std::nullopt;
    }
    // One byte more than allowed tells a file that grew meanwhile from one that fits.
    std::string bytes(BrowserWorkerKey::kMaxFileBytes + 1, '\0');
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    if (filled > BrowserWorkerKey::kMaxFileBytes) return std::nullopt;
    bytes.resize(filled);
    return bytes;
}

}  // namespace

BrowserWorkerKey::Result BrowserWorkerKey::parse(std::string_view content) {
    if (utf8CharacterCount(content) == std::nullopt) return Refusal::notInitialized;
    const std::string_view trimmed = trimmedWhitespace(content);
    if (utf8CharacterCount(trimmed) != kKeyCharacters) return Refusal::notInitialized;
    // 64 characters in 64 bytes are ASCII; any wider character fails its pair below.
    if (trimmed.size() != kKeyCharacters) return Refusal::invalidKey;
    std::string bytes;
    bytes.reserve(kKeyBytes);
    for (std::size_t i = 0; i < trimmed.size(); i += 2) {
        const int high = hexValue(trimmed[i]);
        const int low = hexValue(trimmed[i + 1]);
        if (high < 0 || low < 0) return Refusal::invalidKey;
        bytes.push_back(static_cast<char>(high * 16 + low));
    }
    return BrowserWorkerKey(std::move(bytes));
}

BrowserWorkerKey::Result BrowserWorkerKey::read(const std::filesystem::path& file) {
    auto content = readPrivateFile(file);
    if (!content) return Refusal::notInitialized;
    return parse(*content);
}

}  // namespace pellora
