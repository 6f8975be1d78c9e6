// Small text helpers shared by every layer. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace pellora {

// Lower-cases the ASCII letters of `text` and leaves every other byte alone (so UTF-8 and
// the locale never change a header name, scheme or host).
std::string asciiLowercase(std::string_view text);

// `text` without white space and line breaks at either end, the Unicode spaces a pasted
// text may carry included.
std::string_view trimmedWhitespace(std::string_view text);

// How many UTF-16 code units the UTF-8 `text` takes (the length other platforms' string
// limits count): two for a four-byte sequence, one for any other lead byte.
std::size_t utf16Length(std::string_view text);

// `text` as the inside of a double-quoted script literal: each "\" doubled, each double
// quote preceded by "\", and control characters written as \u escapes (a line break inside
// the literal would end the script with a syntax error).
std::string escapedForDoubleQuotes(std::string_view text);

}  // namespace pellora
