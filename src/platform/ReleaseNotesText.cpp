/*
 * Converts release-notes HTML to plain text in one pass. Tags are dropped, block elements become
 * line breaks, list items get a bullet, script and style contents are skipped, a few entities are
 * decoded, and whitespace runs collapse to one space. For example, "<li>a &amp; b</li>" becomes "•
 * a & b": the opening li adds the bullet, the entity becomes "&", and the closing li adds a
 * newline that the final trim removes.
 */
#include "platform/ReleaseNotesText.h"

#include <array>
#include <utility>

#include "base/Strings.h"

namespace pellora {

namespace {

// The element name of a tag's text (between '<' and '>'), lower case, without a '/'.
std::string tagName(std::string_view tag) {
    if (!tag.empty() && tag.front() == '/') tag.remove_prefix(1);
    std::size_t end = 0;
    while (end < tag.size() && tag[end] != ' ' && tag[end] != '\t' && tag[end] != '\n' && tag[end] != '/') ++end;
    return asciiLowercase(tag.substr(0, end));
}

bool breaksLine(const std::string& name) {
    static constexpr std::array<std::string_view, 14> kBlocks{"br", "p", "div", "h1", "h2", "h3", "h4",
                                                              "h5", "h6", "ul", "ol", "tr", "li", "pre"};
    for (auto block : kBlocks) {
        if (name == block) return true;
    }
    return false;
}

// Decodes the entity at the start of `text` (after '&'); answers the text and its length.
std::pair<std::string, std::size_t> entity(std::string_view text) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kEntities{
        {{"amp;", "&"}, {"lt;", "<"}, {"gt;", ">"}, {"quot;", "\""}, {"#39;", "'"}, {"nbsp;", " "}}};
    for (const auto& [name, value] : kEntities) {
        if (text.starts_with(name)) return {std::string(value), name.size()};
    }
    // An unknown entity keeps the '&' and consumes nothing, so the text after it is copied as is.
    return {"&", 0};
}

void appendBreak(std::string& out) {
    while (!out.empty() && out.back() == ' ') out.pop_back();
    if (!out.empty() && out.back() != '\n') out += '\n';
}

}  // namespace

std::string releaseNotesPlainText(std::string_view html) {
    std::string out;
    std::string skipping;  // the element whose contents are dropped (script, style)
    for (std::size_t at = 0; at < html.size();) {
        const char c = html[at];
        if (c == '<') {
            const auto close = html.find('>', at);
            // An unterminated '<' ends the conversion, and the rest of the input is dropped.
            if (close == std::string_view::npos) break;
            const auto tag = html.substr(at + 1, close - at - 1);
            const auto name = tagName(tag);
            at = close + 1;
            if (!skipping.empty()) {
                // While skipping, only the matching end tag ends it; any other tag inside is
                // ignored.
                if (tag.starts_with('/') && name == skipping) skipping.clear();
                continue;
            }
            if (!tag.starts_with('/') && (name == "script" || name == "style")) skipping = name;
            if (breaksLine(name)) appendBreak(out);
            if (name == "li" && !tag.starts_with('/')) out += "\u2022 ";
            continue;
        }
        ++at;
        if (!skipping.empty()) continue;
        if (c == '&') {
            auto [text, length] = entity(html.substr(at));
            out += text;
            at += length;
        } else if (c == '\n' || c == '\r' || c == '\t' || c == ' ') {
            if (!out.empty() && out.back() != ' ' && out.back() != '\n') out += ' ';
        } else {
            out += c;
        }
    }
    return std::string(trimmedWhitespace(out));
}

}  // namespace pellora
