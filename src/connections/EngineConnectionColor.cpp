/*
 * Maps each EngineConnectionColor to its persisted string and its title-bar tint through two
 * tables indexed by the enum's underlying value. Both tables must therefore list their entries in
 * the order of kEngineConnectionColors.
 */
#include "connections/EngineConnectionColor.h"

namespace pellora {

namespace {
constexpr std::array<std::string_view, kEngineConnectionColors.size()> kRawValues = {
    "blue", "green", "amber", "rose", "lavender", "teal"};
constexpr std::array<Color, kEngineConnectionColors.size()> kTints = {
    Color{0.87, 0.93, 0.99}, Color{0.88, 0.95, 0.87}, Color{0.99, 0.94, 0.82},
    Color{0.99, 0.89, 0.91}, Color{0.93, 0.90, 0.99}, Color{0.85, 0.95, 0.94}};
}  // namespace

Color titlebarTint(EngineConnectionColor color) { return kTints[static_cast<std::size_t>(color)]; }

std::string_view rawValue(EngineConnectionColor color) {
    return kRawValues[static_cast<std::size_t>(color)];
}

// The comparison is case-sensitive, so "Blue" or " blue" yields nothing.
std::optional<EngineConnectionColor> engineConnectionColorFromRawValue(std::string_view raw) {
    for (std::size_t i = 0; i < kRawValues.size(); ++i) {
        if (kRawValues[i] == raw) return kEngineConnectionColors[i];
    }
    return std::nullopt;
}

}  // namespace pellora
