/*
 * Reads a property list file of up to 1 MiB with libplist and keeps only the dictionary entries
 * whose values propertyListText turns into text.
 */
#include "platform/posix/update/InfoPlistStrings.h"

#include <plist/plist.h>

#include <cstdlib>

#include "base/Files.h"
#include "base/PropertyListText.h"

namespace pellora {

std::optional<std::map<std::string, std::string>> InfoPlistStrings::read(const std::filesystem::path& path) {
    const auto file = readWholeFile(path, 1024 * 1024);
    if (file.status != FileReadStatus::ok) return std::nullopt;
    plist_t root = nullptr;
    plist_from_memory(file.bytes.data(), static_cast<uint32_t>(file.bytes.size()), &root);
    // A parse failure leaves root null, so the result is simply absent.
    if (!root) return std::nullopt;
    std::optional<std::map<std::string, std::string>> strings;
    // A root that is not a dictionary yields absent rather than an empty map.
    if (plist_get_node_type(root) == PLIST_DICT) {
        strings.emplace();
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(root, &iterator);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(root, iterator, &key, &value);
            if (!key) break;
            if (auto text = propertyListText(value)) strings->emplace(key, *text);
            // libplist allocates each key and the iterator, so both are freed here, and root once
            // the loop ends.
            std::free(key);
        }
        std::free(iterator);
    }
    plist_free(root);
    return strings;
}

}  // namespace pellora
