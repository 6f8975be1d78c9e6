/*
 * Owns a libplist node tree through root_. Every constructor except the move constructor leaves
 * root_ pointing at a dictionary. A move hands over the tree and leaves the source with a null
 * root. readDictionary loads a size-bounded file and accepts it only when plist_from_memory yields
 * a dictionary root. xml serialises the tree, and writeAtomically puts text at a path through a
 * temporary file and a rename, so the target is replaced whole or left as it was. The item
 * accessors read and edit the root dictionary's keys in place.
 */
#include "platform/linux/store/PlistDocument.h"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

namespace pellora {

namespace {
// A preferences or Info.plist file beyond this size is not ours; refuse to parse it.
constexpr std::uintmax_t kMaxPlistBytes = 64u * 1024u * 1024u;
}

// Starts as an empty dictionary, so item, setItem and removeItem work on a new document.
PlistDocument::PlistDocument() : root_(plist_new_dict()) {}

PlistDocument::~PlistDocument() {
    if (root_) plist_free(root_);
}

PlistDocument::PlistDocument(PlistDocument&& other) noexcept : root_(other.root_) {
    other.root_ = nullptr;
}

// Without the self-check, a self-move would free the tree it goes on to keep.
PlistDocument& PlistDocument::operator=(PlistDocument&& other) noexcept {
    if (this != &other) {
        if (root_) plist_free(root_);
        root_ = other.root_;
        other.root_ = nullptr;
    }
    return *this;
}

std::optional<PlistDocument> PlistDocument::readDictionary(const std::filesystem::path& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    // Size is checked before reading, so an empty, missing or oversized file is refused without
    // being loaded.
    if (error || size == 0 || size > kMaxPlistBytes) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Reading to the end sets eofbit, which is normal; any other bad state rejects the file.
    if (!in.good() && !in.eof()) return std::nullopt;
    if (bytes.empty()) return std::nullopt;
    plist_t root = nullptr;
    // The cast cannot truncate, because the size was capped at 64 MiB above.
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    if (!root) return std::nullopt;
    // A valid plist whose root is not a dictionary is freed and refused.
    if (plist_get_node_type(root) != PLIST_DICT) {
        plist_free(root);
        return std::nullopt;
    }
    return PlistDocument(root);
}

std::optional<std::string> PlistDocument::xml() const {
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root_, &xml, &length);
    if (!xml) return std::nullopt;
    // Built from the returned length instead of relying on a terminator.
    std::string contents(xml, length);
    plist_to_xml_free(xml);
    return contents;
}

bool PlistDocument::writeAtomically(const std::filesystem::path& path) const {
    auto contents = xml();
    // When serialising fails, no file is touched.
    return contents && writeAtomically(path, *contents);
}

bool PlistDocument::writeAtomically(const std::filesystem::path& path, const std::string& contents) {
    std::error_code error;
    // The error is ignored here; if the directory is still missing, the stream's failure below
    // reports it.
    std::filesystem::create_directories(path.parent_path(), error);
    auto temporary = path;
    // The process id keeps temporary names apart between processes writing the same path.
    temporary += ".tmp." + std::to_string(::getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
        // Flushed before the check, so that buffered write errors show in good().
        out.flush();
        if (!out.good()) {
            std::filesystem::remove(temporary, error);
            return false;
        }
    }
    // On one filesystem the rename swaps the file in one step, so readers see the old contents or
    // the new, never part of either.
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        return false;
    }
    return true;
}

// A moved-from document has a null root and yields nullptr.
plist_t PlistDocument::item(const std::string& key) const {
    return root_ ? plist_dict_get_item(root_, key.c_str()) : nullptr;
}

void PlistDocument::setItem(const std::string& key, plist_t value) {
    plist_dict_set_item(root_, key.c_str(), value);
}

void PlistDocument::removeItem(const std::string& key) {
    if (plist_dict_get_item(root_, key.c_str())) plist_dict_remove_item(root_, key.c_str());
}

void PlistDocument::clear() {
    // Frees the whole tree, so any node obtained earlier from item() is invalid afterwards.
    if (root_) plist_free(root_);
    root_ = plist_new_dict();
}

}  // namespace pellora
