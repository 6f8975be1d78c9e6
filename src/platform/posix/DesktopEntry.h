// The "[Desktop Entry]" group of a desktop entry file (autostart items, launcher entries):
// its keys read with the string escapes undone, lines written with them applied, and the
// quoted arguments of an Exec value. Value type; any thread.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace pellora {

class DesktopEntry {
public:
    // The keys of the "[Desktop Entry]" group; absent when the text has no such group.
    // Localized keys ("Name[de]") are kept under their full names.
    static std::optional<DesktopEntry> parse(std::string_view text);

    std::optional<std::string> value(const std::string& key) const;
    // True when `key` holds the boolean "true".
    bool isTrue(const std::string& key) const { return value(key) == "true"; }

    // "key=value" and a line break, with the value's string escapes applied.
    static std::string line(std::string_view key, std::string_view value);
    // One argument of an Exec value, quoted so that every desktop reads it back unchanged
    // whatever it holds (spaces, quotes, "$", "%", backslashes, line breaks).
    static std::string quoteExecArgument(std::string_view argument);
    // The program (first argument) of an Exec value; absent when it is empty or its
    // quoting is broken.
    static std::optional<std::string> execProgram(std::string_view exec);

private:
    std::map<std::string, std::string> values_;
};

}  // namespace pellora
