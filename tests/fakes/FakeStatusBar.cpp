/*
 * Drives a fake status item's menu. choose finds the first entry with the given title and passes
 * its index to the choose handler. titles lists the entry titles in menu order.
 */
#include "fakes/FakeStatusBar.h"

namespace pellora {

bool FakeStatusItem::choose(const std::string& title) {
    for (std::size_t index = 0; index < entries.size(); ++index) {
        if (entries[index].title == title) {
            handlers.choose(index);
            return true;
        }
    }
    return false;
}

std::vector<std::string> FakeStatusItem::titles() const {
    std::vector<std::string> result;
    for (const auto& entry : entries) result.push_back(entry.title);
    return result;
}

}  // namespace pellora
