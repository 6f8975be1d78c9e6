// Which Engine page instance the browser bridge answers: the generation grows at every
// reset (a committed navigation, a crashed page), and the document id is the one the page
// of this generation proved first. Value type; main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace pellora {

struct BrowserDocumentState {
    std::uint64_t generation = 0;
    std::optional<std::string> documentID;
};

}  // namespace pellora
