// A profile's session file "tabs.json": one object per remembered tab id with its url,
// title and restore guard. Reads never trust the file: a missing file is an empty one; an
// unreadable, oversized or non-object one (left by a crash, or written by someone else) is
// moved aside as "tabs.json.unreadable" with a log line, and the profile starts afresh
// rather than staying blocked. What is written is bounded (titles cut, long URLs and tabs
// beyond the count not remembered), so the file always stays readable; writes are flushed
// and replace it atomically with permissions 0600. Main thread only; stateless.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/Json.h"

namespace pellora {

inline constexpr const char* kRestoreGuardArmed = "armed";
inline constexpr const char* kRestoreGuardClean = "clean";

// What a save needs to know of one of the controller's tabs.
struct SessionTab {
    std::string tabId;
    std::string currentUrl;
    std::string title;
    bool closing = false;
    bool recoveryRequired = false;
    // Its page may be live: this process armed its guard and has not ended it in order.
    bool live = false;
};

// What a tab restores from its entry.
struct RestoredTab {
    std::string url;
    std::string title;
    std::string restoreGuard;  // empty when absent or not a string
};

class SessionFile {
public:
    // Larger files are treated as unreadable.
    static constexpr std::size_t kMaxBytes = 8 * 1024 * 1024;
    // What is written stays well below kMaxBytes: 800 × (6,000 + 1,000) bytes at most.
    static constexpr std::size_t kMaxTitleBytes = 1000;
    static constexpr std::size_t kMaxUrlBytes = 6000;
    static constexpr std::size_t kMaxEntries = 800;

    enum class State { missing, object, unreadable };
    struct Contents {
        State state = State::missing;
        Json object = Json::object();  // empty unless state is object
    };

    static Contents read(const std::filesystem::path& path);

    // The tab's entry when it is an object whose url is a string passing the URL rule.
    static std::optional<RestoredTab> restoredTab(const Contents& contents, const std::string& tabId);

    // Rewrites the entries of `tabs` in `object` (a closing tab's entry is removed; a tab
    // whose url fails the URL rule keeps its entry as it is).
    static void mergeTabs(Json& object, const std::vector<SessionTab>& tabs);

    // Sets the tab's guard in `object`, and url and title when given: changed, nothing to
    // change (without a url, a tab with no entry is left out), or refused (no room).
    enum class GuardChange { changed, unchanged, refused };
    static GuardChange setRestoreGuard(Json& object, const std::string& tabId, const std::string& guard,
                                       const std::optional<std::string>& url, const std::optional<std::string>& title);

    // The file's bytes for `object`.
    static std::string serialize(const Json& object);
    static bool write(const std::filesystem::path& path, const Json& object);

private:
    // Puts an unreadable file out of the way, keeping its bytes for whoever wants them.
    static void moveAside(const std::filesystem::path& path);
    // Whether an entry for `tabId` may be written: it has one already, or there is room.
    static bool hasRoom(const Json& object, const std::string& tabId);
};

}  // namespace pellora
