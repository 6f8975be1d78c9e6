/*
 * Reads, edits and writes a profile's JSON session object. read sorts the file into missing,
 * object or unreadable, and moves a bad file aside. restoredTab takes one tab's entry from what
 * was read. mergeTabs and setRestoreGuard change the object in memory only, and write puts it to
 * disk. cutUtf8, kMaxUrlBytes and hasRoom bound every entry that is written.
 */
#include "browser/SessionFile.h"

#include "base/Files.h"
#include "base/Log.h"
#include "browser/BrowserRules.h"

namespace pellora {

namespace {

// `text` cut to at most `limit` bytes, never inside a UTF-8 sequence.
std::string cutUtf8(const std::string& text, std::size_t limit) {
    // Example: "abcé" with é as two bytes at indices 3 and 4, and a limit of 4. text[4] is a
    // continuation byte, so end backs up to 3 and the result is "abc". text[end] is in range
    // because the size exceeds the limit.
    if (text.size() <= limit) return text;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

bool isRememberedUrl(const std::string& url) {
    return url.size() <= SessionFile::kMaxUrlBytes && passesBrowserUrlRule(url);
}

}  // namespace

SessionFile::Contents SessionFile::read(const std::filesystem::path& path) {
    Contents contents;
    FileContents file = readWholeFile(path, kMaxBytes);
    if (file.status == FileReadStatus::missing) return contents;
    // Parsing without exceptions: malformed bytes give a discarded value instead of throwing.
    Json parsed = file.status == FileReadStatus::ok ? Json::parse(file.bytes, nullptr, false) : Json();
    if (file.status != FileReadStatus::ok || parsed.is_discarded() || !parsed.is_object()) {
        // An oversized file, a failed read, bad JSON and a non-object value are all treated the
        // same way here.
        moveAside(path);
        // Still there (it could not be moved): it stays unreadable, and nothing writes over it.
        if (std::filesystem::symlink_status(path).type() != std::filesystem::file_type::not_found) {
            contents.state = State::unreadable;
        }
        return contents;
    }
    contents.state = State::object;
    contents.object = std::move(parsed);
    return contents;
}

void SessionFile::moveAside(const std::filesystem::path& path) {
    auto aside = path;
    aside += ".unreadable";
    std::error_code error;
    std::filesystem::rename(path, aside, error);
    if (error) {
        logLine("[Browser] The session file " + path.string() + " is unreadable and cannot be moved aside: " +
                error.message());
    } else {
        logLine("[Browser] The session file " + path.string() + " was unreadable; moved aside to " + aside.string());
    }
}

// An existing entry may always be rewritten. A new id is accepted only while there are fewer than
// 800 keys, so with 800 keys a new tab is refused.
bool SessionFile::hasRoom(const Json& object, const std::string& tabId) {
    return object.contains(tabId) || object.size() < kMaxEntries;
}

std::optional<RestoredTab> SessionFile::restoredTab(const Contents& contents, const std::string& tabId) {
    if (contents.state != State::object) return std::nullopt;
    auto entry = contents.object.find(tabId);
    if (entry == contents.object.end() || !entry->is_object()) return std::nullopt;
    auto url = entry->find("url");
    // The URL rule is applied again on reading, because the file's contents are not assumed to
    // have passed it.
    if (url == entry->end() || !url->is_string() || !passesBrowserUrlRule(url->get_ref<const std::string&>()))
        return std::nullopt;
    RestoredTab tab;
    tab.url = url->get<std::string>();
    if (auto title = entry->find("title"); title != entry->end() && title->is_string()) tab.title = *title;
    if (auto guard = entry->find("restore_guard"); guard != entry->end() && guard->is_string())
        tab.restoreGuard = *guard;
    return tab;
}

void SessionFile::mergeTabs(Json& object, const std::vector<SessionTab>& tabs) {
    for (const auto& tab : tabs) {
        // A closing tab's entry is removed whatever its URL and whatever the room.
        if (tab.closing) {
            object.erase(tab.tabId);
            continue;
        }
        // A skipped tab keeps its old entry untouched, stale URL included.
        if (!isRememberedUrl(tab.currentUrl) || !hasRoom(object, tab.tabId)) continue;
        auto existing = object.find(tab.tabId);
        const bool hadEntry = existing != object.end() && existing->is_object();
        // Starting from the existing entry keeps any keys this code does not write.
        Json entry = hadEntry ? *existing : Json::object();
        // A missing or non-string guard is not "clean": an entry without restore_guard yields
        // null, which differs from "clean", so that tab ends up armed.
        const bool wasClean = !hadEntry || entry.value("restore_guard", Json()) == kRestoreGuardClean;
        // A live page stays armed even when its entry went missing meanwhile (moved aside
        // with an unreadable file, say): "clean" would load it unasked after a crash.
        const bool armed = tab.recoveryRequired || tab.live || !wasClean;
        entry["url"] = tab.currentUrl;
        entry["title"] = cutUtf8(tab.title, kMaxTitleBytes);
        entry["restore_guard"] = armed ? kRestoreGuardArmed : kRestoreGuardClean;
        object[tab.tabId] = std::move(entry);
    }
}

SessionFile::GuardChange SessionFile::setRestoreGuard(Json& object, const std::string& tabId, const std::string& guard,
                                                      const std::optional<std::string>& url,
                                                      const std::optional<std::string>& title) {
    auto existing = object.find(tabId);
    const bool hadEntry = existing != object.end() && existing->is_object();
    // With no url and no entry, nothing is added, so a guard change never creates a bare entry.
    if (!url && !hadEntry) return GuardChange::unchanged;
    // A tab the file has no room for cannot have its guard recorded: it fails like an
    // unwritable file. An address too long to remember is kept as a blank page.
    if (url && !hasRoom(object, tabId)) return GuardChange::refused;
    Json entry = hadEntry ? *existing : Json::object();
    entry["restore_guard"] = guard;
    // A URL over 6,000 bytes is stored as "about:blank" rather than refused, so the guard itself
    // is still recorded.
    if (url) entry["url"] = url->size() > kMaxUrlBytes ? std::string("about:blank") : *url;
    if (title) entry["title"] = cutUtf8(*title, kMaxTitleBytes);
    object[tabId] = std::move(entry);
    return GuardChange::changed;
}

std::string SessionFile::serialize(const Json& object) {
    // Compact output with no indentation; invalid UTF-8 in strings is replaced instead of
    // throwing.
    return object.dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool SessionFile::write(const std::filesystem::path& path, const Json& object) {
    // Permissions 0600: only the owner can read or write the file.
    return writeFileAtomically(path, serialize(object), 0600);
}

}  // namespace pellora
