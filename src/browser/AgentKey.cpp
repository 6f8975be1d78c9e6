/*
 * Looks up the keys an agent may press in a fixed table by name, and derives from the name what
 * each key event says as key, modifiers and typed text.
 */
#include "browser/AgentKey.h"

#include <array>

namespace pellora {

namespace {

constexpr int kShiftModifier = 8;

constexpr std::array<AgentKey, 15> kKeys{{
    {"Enter", 13},      {"Tab", 9},        {"Shift+Tab", 9},   {"Space", 32},    {"PageUp", 33},
    {"Escape", 27},     {"Backspace", 8},  {"Delete", 46},     {"ArrowUp", 38},  {"ArrowDown", 40},
    {"ArrowLeft", 37},  {"ArrowRight", 39}, {"Home", 36},      {"End", 35},      {"PageDown", 34},
}};

}  // namespace

std::optional<AgentKey> AgentKey::named(std::string_view name) {
    // A linear scan of the fifteen entries; a name must match exactly, case included.
    for (const AgentKey& key : kKeys)
        if (key.name == name) return key;
    return std::nullopt;
}

std::string_view AgentKey::eventKey() const {
    if (name == "Shift+Tab") return "Tab";
    if (name == "Space") return " ";
    return name;
}

int AgentKey::modifiers() const { return name == "Shift+Tab" ? kShiftModifier : 0; }

std::optional<std::string_view> AgentKey::text() const {
    if (name == "Enter") return "\r";
    if (name == "Space") return " ";
    return std::nullopt;
}

}  // namespace pellora
