// Launch agent property lists from an older installation: detection never crashes, always
// finds a registration, and names an absolute directory below the root, free of "." and "..".
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "FuzzScratchDirectory.h"
#include "engine/LegacyMigration.h"

namespace {

// Every input is written to the agent's file before detection reads it.
std::filesystem::path fuzzHome() {
    static const pellora::fuzz::ScratchDirectory home;
    static const bool made = std::filesystem::create_directories(home.path / "Library/LaunchAgents");
    (void)made;
    return home.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto home = fuzzHome();
    {
        std::ofstream agent(home / pellora::LegacyMigration::kServerAgent, std::ios::binary | std::ios::trunc);
        agent.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    pellora::LegacyMigration::Ports ports;
    ports.homeDirectory = [home] { return home; };
    ports.propertyList = pellora::InstallLocator::production().propertyList;
    const pellora::LegacyMigration migration(ports);
    auto snapshot = migration.detect();
    if (!snapshot || !snapshot->installDir.is_absolute() || !snapshot->installDir.has_relative_path()) __builtin_trap();
    for (const auto& part : snapshot->installDir) {
        if (part == "." || part == "..") __builtin_trap();
    }
    return 0;
}
