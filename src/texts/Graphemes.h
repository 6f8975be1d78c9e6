// Counting and cutting text by user-perceived characters (extended grapheme clusters): a
// flag, a family joined with zero-width joiners or a letter with its combining marks is
// one character, so a limit never cuts one in half. Pure functions over UTF-8 (ill-formed
// bytes read as replacement characters); any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pellora {

// The number of characters in `text`.
std::size_t graphemeCount(std::string_view text);

// The first `limit` characters of `text`, whole.
std::string firstGraphemes(std::string_view text, std::size_t limit);

}  // namespace pellora
