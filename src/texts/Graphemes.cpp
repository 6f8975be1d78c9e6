#include "texts/Graphemes.h"

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <memory>

namespace pellora {

namespace {

struct BreakIteratorClose {
    void operator()(UBreakIterator* iterator) const { ubrk_close(iterator); }
};
struct TextClose {
    void operator()(UText* text) const { utext_close(text); }
};

// Calls `visit(end)` with the byte offset after each character until it returns false.
// Without a break iterator (ICU lacking its data) every code point counts as a character,
// which over-counts but never joins two.
template <typename Visit>
void forEachGraphemeEnd(std::string_view text, Visit visit) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UText, TextClose> utext(
        utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status));
    std::unique_ptr<UBreakIterator, BreakIteratorClose> breaks(
        U_SUCCESS(status) ? ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status) : nullptr);
    if (breaks && U_SUCCESS(status)) ubrk_setUText(breaks.get(), utext.get(), &status);
    if (!breaks || U_FAILURE(status)) {
        for (std::size_t i = 1; i <= text.size(); ++i) {
            const bool lastByte = i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
            if (lastByte && !visit(i)) return;
        }
        return;
    }
    for (int32_t end = ubrk_next(breaks.get()); end != UBRK_DONE; end = ubrk_next(breaks.get())) {
        if (!visit(static_cast<std::size_t>(end))) return;
    }
}

}  // namespace

std::size_t graphemeCount(std::string_view text) {
    std::size_t count = 0;
    forEachGraphemeEnd(text, [&count](std::size_t) {
        ++count;
        return true;
    });
    return count;
}

std::string firstGraphemes(std::string_view text, std::size_t limit) {
    std::size_t cut = 0;
    std::size_t count = 0;
    forEachGraphemeEnd(text, [&](std::size_t end) {
        if (count == limit) return false;
        ++count;
        cut = end;
        return true;
    });
    return std::string(text.substr(0, cut));
}

}  // namespace pellora
