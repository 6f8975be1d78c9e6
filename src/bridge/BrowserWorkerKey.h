// The key a local Engine worker leaves for the browser bridge of the page it serves: 64
// hexadecimal characters (white space and line breaks around them ignored) in a private
// regular file, read as 32 bytes. The application only reads it, on every signing, and
// never creates or repairs it. Value type; any thread (reading never blocks: a FIFO or a
// device in the key's place is refused without waiting on it).
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

namespace pellora {

class BrowserWorkerKey {
public:
    // Why there is no key: the worker has not left a usable file, or the file's content is
    // not hexadecimal.
    enum class Refusal { notInitialized, invalidKey };
    using Result = std::variant<BrowserWorkerKey, Refusal>;

    static constexpr std::size_t kKeyBytes = 32;
    // Far above a key and its line break; a larger file is refused without being read.
    static constexpr std::size_t kMaxFileBytes = 4096;

    // The key in `content`: trimmed, it must be exactly 64 characters (else notInitialized)
    // that pair up into hexadecimal bytes (else invalidKey). Content that is not UTF-8 is
    // unreadable: notInitialized.
    static Result parse(std::string_view content);
    // The key in `file`, which must be a regular file (not a link to one) of at most
    // kMaxFileBytes with no permission for group or others; otherwise notInitialized.
    static Result read(const std::filesystem::path& file);

    // The 32 key bytes.
    const std::string& bytes() const { return bytes_; }

private:
    explicit BrowserWorkerKey(std::string bytes) : bytes_(std::move(bytes)) {}
    std::string bytes_;
};

}  // namespace pellora
