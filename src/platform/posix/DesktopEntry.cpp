/*
 * Reads and writes the "[Desktop Entry]" group of desktop entry text. parse cuts the text into
 * lines and keeps each key of that group in values_, its value trimmed and unescaped, and line
 * applies the matching escapes when writing. For a program path p, the value written by
 * line("Exec", quoteExecArgument(p)) comes back as p through parse, value and execProgram.
 */
#include "platform/posix/DesktopEntry.h"

namespace pellora {

namespace {

constexpr std::string_view kGroup = "[Desktop Entry]";

// Strips spaces, tabs and carriage returns at both ends, so CRLF text reads like LF text; a line
// of only these becomes empty.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// The escapes of a string value: \s \n \t \r \\. Another escaped character stays as it is,
// backslash included.
std::string unescapedValue(std::string_view raw) {
    std::string value;
    for (std::size_t index = 0; index < raw.size(); ++index) {
        // A backslash that is the last character has nothing to escape and is kept.
        if (raw[index] != '\\' || index + 1 == raw.size()) {
            value += raw[index];
            continue;
        }
        // Example: a\sb\q reads as "a b\q", because \s turns into a space and \q stays whole.
        switch (raw[++index]) {
        case 's': value += ' '; break;
        case 'n': value += '\n'; break;
        case 't': value += '\t'; break;
        case 'r': value += '\r'; break;
        case '\\': value += '\\'; break;
        default: value += '\\'; value += raw[index]; break;
        }
    }
    return value;
}

// Gives backslash, line break, tab and carriage return their escapes; spaces are written as they
// are.
std::string escapedValue(std::string_view value) {
    std::string raw;
    for (const char c : value) {
        switch (c) {
        case '\\': raw += "\\\\"; break;
        case '\n': raw += "\\n"; break;
        case '\t': raw += "\\t"; break;
        case '\r': raw += "\\r"; break;
        default: raw += c; break;
        }
    }
    return raw;
}

}  // namespace

std::optional<DesktopEntry> DesktopEntry::parse(std::string_view text) {
    std::optional<DesktopEntry> entry;
    bool inGroup = false;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const auto line = trimmed(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // Any other header ends the group; a later "[Desktop Entry]" header reopens it and
            // adds to the same entry, which is created only once.
            inGroup = line == kGroup;
            if (inGroup && !entry) entry.emplace();
            continue;
        }
        const auto equals = line.find('=');
        // Lines before any header, lines of other groups and lines without '=' are dropped;
        // inGroup being true means entry exists here.
        if (!inGroup || equals == std::string_view::npos) continue;
        const std::string key(trimmed(line.substr(0, equals)));
        // The first occurrence of a key counts.
        entry->values_.emplace(key, unescapedValue(trimmed(line.substr(equals + 1))));
    }
    return entry;
}

std::optional<std::string> DesktopEntry::value(const std::string& key) const {
    const auto found = values_.find(key);
    if (found == values_.end()) return std::nullopt;
    return found->second;
}

std::string DesktopEntry::quoteExecArgument(std::string_view argument) {
    // Inside double quotes " ` $ \ take a backslash; a field code's % is doubled.
    std::string quoted = "\"";
    for (const char c : argument) {
        // Example: the argument a"b%c becomes "a\"b%%c", which execProgram reads back as a"b%c.
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string DesktopEntry::line(std::string_view key, std::string_view value) {
    return std::string(key) + "=" + escapedValue(value) + "\n";
}

std::optional<std::string> DesktopEntry::execProgram(std::string_view exec) {
    const std::string_view text = exec;
    std::string program;
    std::size_t index = text.find_first_not_of(' ');
    if (index == std::string_view::npos) return std::nullopt;
    const bool quoted = text[index] == '"';
    if (quoted) ++index;
    for (; index < text.size(); ++index) {
        const char c = text[index];
        if (quoted && c == '"') return program;
        if (!quoted && c == ' ') break;
        // Inside quotes a backslash takes the next character literally; unquoted, a backslash is
        // kept.
        if (quoted && c == '\\' && index + 1 < text.size()) {
            program += text[++index];
        } else if (c == '%' && index + 1 < text.size() && text[index + 1] == '%') {
            program += text[++index];
        } else {
            program += c;
        }
    }
    // Reached quoted only when the text ran out before the closing quote. Example: "/opt/My
    // App/run" %U gives /opt/My App/run, and run %U gives run.
    if (quoted) return std::nullopt;  // no closing quote
    return program;
}

}  // namespace pellora
