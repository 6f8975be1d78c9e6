// The session file reader from arbitrary bytes: restoring never trusts an entry, and a
// file that is not a JSON object is never rewritten by saves or guard writes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "browser/BrowserRules.h"
#include "browser/SessionFile.h"
#include "browser/SessionStore.h"
#include "FuzzScratchDirectory.h"

using namespace pellora;

namespace {

void require(bool condition) {
    if (!condition) __builtin_trap();
}

std::string contentsOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fuzz::ScratchDirectory directory;
    const std::filesystem::path path = directory.path / "tabs.json";
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;

    const auto contents = SessionFile::read(path);
    if (contents.state == SessionFile::State::object)
        for (const auto& [tabId, entry] : contents.object.items()) {
            (void)entry;
            if (auto restored = SessionFile::restoredTab(contents, tabId)) require(passesBrowserUrlRule(restored->url));
        }

    // Without a writer, the store writes each change at once.
    SessionStore store(path, nullptr);
    store.save({SessionTab{"native_a", "https://example.com/", "A", false, false},
                SessionTab{"native_b", "about:blank", "", true, false}});
    const bool guarded = store.writeRestoreGuard("native_c", "armed", "https://example.com/c", "C");
    if (contents.state == SessionFile::State::unreadable) {
        require(!guarded);
        require(contentsOf(path) == bytes);
    } else {
        const auto after = SessionFile::read(path);
        require(guarded && after.state == SessionFile::State::object);
        require(after.object["native_a"]["url"] == "https://example.com/");
        require(!after.object.contains("native_b"));
        require(after.object["native_c"]["restore_guard"] == "armed");
    }
    return 0;
}
