#include "browser/SessionFile.h"

#include "base/Files.h"
#include "browser/BrowserRules.h"

namespace pellora {

SessionFile::Contents SessionFile::read(const std::filesystem::path& path) {
    Contents contents;
    FileContents file = readWholeFile(path, kMaxBytes);
    if (file.status == FileReadStatus::missing) return contents;
    contents.state = State::unreadable;
    if (file.status != FileReadStatus::ok) return contents;
    Json parsed = Json::parse(file.bytes, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return contents;
    contents.state = State::object;
    contents.object = std::move(parsed);
    return contents;
}

std::optional<RestoredTab> SessionFile::restoredTab(const Contents& contents, const std::string& tabId) {
    if (contents.state != State::object) return std::nullopt;
    auto entry = contents.object.find(tabId);
    if (entry == contents.object.end() || !entry->is_object()) return std::nullopt;
    auto url = entry->find("url");
    if (url == entry->end() || !url->is_string() || !passesBrowserUrlRule(url->get_ref<const std::string&>()))
        return std::nullopt;
    RestoredTab tab;
    tab.url = url->get<std::string>();
    if (auto title = entry->find("title"); title != entry->end() && title->is_string()) tab.title = *title;
    if (auto guard = entry->find("restore_guard"); guard != entry->end() && guard->is_string())
        tab.restoreGuard = *guard;
    return tab;
}

void SessionFile::save(const std::filesystem::path& path, const std::vector<SessionTab>& tabs) {
    Contents contents = read(path);
    if (contents.state == State::unreadable) return;
    Json& object = contents.object;
    for (const auto& tab : tabs) {
        if (tab.closing) {
            object.erase(tab.tabId);
            continue;
        }
        if (!passesBrowserUrlRule(tab.currentUrl)) continue;
        auto existing = object.find(tab.tabId);
        const bool hadEntry = existing != object.end() && existing->is_object();
        Json entry = hadEntry ? *existing : Json::object();
        const bool wasClean = !hadEntry || entry.value("restore_guard", Json()) == kRestoreGuardClean;
        entry["url"] = tab.currentUrl;
        entry["title"] = tab.title;
        entry["restore_guard"] = tab.recoveryRequired || !wasClean ? kRestoreGuardArmed : kRestoreGuardClean;
        object[tab.tabId] = std::move(entry);
    }
    write(path, object);
}

bool SessionFile::writeRestoreGuard(const std::filesystem::path& path, const std::string& tabId,
                                    const std::string& guard, const std::optional<std::string>& url,
                                    const std::optional<std::string>& title) {
    Contents contents = read(path);
    if (contents.state == State::unreadable) return false;
    Json& object = contents.object;
    auto existing = object.find(tabId);
    const bool hadEntry = existing != object.end() && existing->is_object();
    if (!url && !hadEntry) return true;
    Json entry = hadEntry ? *existing : Json::object();
    entry["restore_guard"] = guard;
    if (url) entry["url"] = *url;
    if (title) entry["title"] = *title;
    object[tabId] = std::move(entry);
    return write(path, object);
}

bool SessionFile::write(const std::filesystem::path& path, const Json& object) {
    return writeFileAtomically(path, object.dump(-1, ' ', false, Json::error_handler_t::replace), 0600);
}

}  // namespace pellora
