/*
 * Checks that propertyListText returns a string node's text, the empty string included, and
 * returns nullopt for a string holding a NUL, for a null node and for a node of another type.
 * Nodes are parsed from XML held in memory and owned by a unique_ptr that frees them with
 * plist_free.
 */
#include "base/PropertyListText.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace pellora {
namespace {

using Node = std::unique_ptr<void, decltype(&plist_free)>;

Node stringNode(const std::string& bytes) {
    // Built from memory, the way a damaged file on disk arrives: libplist's own constructors
    // stop at the first NUL.
    const std::string xml = "<?xml version=\"1.0\"?><plist version=\"1.0\"><string>" + bytes + "</string></plist>";
    plist_t root = nullptr;
    plist_from_memory(xml.data(), static_cast<uint32_t>(xml.size()), &root);
    return Node(root, &plist_free);
}

TEST(PropertyListTextTest, ReadsTextsAndRefusesWhatNoNameCanHold) {
    struct Case {
        std::string bytes;
        std::optional<std::string> expected;
    };
    // The explicit length 14 keeps the embedded NUL in the std::string: 8 bytes before it, the
    // NUL, then 5 bytes after it. Without the length, the constructor would stop at the NUL.
    const Case cases[] = {
        {"/home/me/pellora", "/home/me/pellora"},
        {"", ""},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
        {std::string("/home/me\0/evil", 14), std::nullopt},
    };
    for (const auto& c : cases) {
        Node node = stringNode(c.bytes);
        ASSERT_NE(node.get(), nullptr) << c.bytes;
        EXPECT_EQ(propertyListText(node.get()), c.expected) << c.bytes;
    }
}

TEST(PropertyListTextTest, AMissingNodeOrAnotherTypeHasNoText) {
    EXPECT_EQ(propertyListText(nullptr), std::nullopt);
    Node number(plist_new_uint(7), &plist_free);
    EXPECT_EQ(propertyListText(number.get()), std::nullopt);
}

}  // namespace
}  // namespace pellora
