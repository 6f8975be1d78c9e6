// The login item as an XDG autostart entry, "com.pellora.shell.desktop" in the autostart
// place, whose Exec is the bundle's executable. The file tells the status: absent, not
// registered; ours with its program present, enabled (or requires approval when the
// desktop's settings turned it off with Hidden=true or X-GNOME-Autostart-enabled=false);
// ours with its program gone, not found. A file under the same name that is not ours (not
// a regular file, unreadable, a link, another program's entry) is never written over or
// removed: registering and unregistering refuse with an error, and its status is what the
// desktop would make of it. Main thread only; owned by main().
#pragma once

#include <filesystem>

#include "platform/LoginItemService.h"

namespace pellora {

class XdgAutostartLoginItem final : public LoginItemService {
public:
    static constexpr const char* kFileName = "com.pellora.shell.desktop";
    static constexpr const char* kDomain = "Pellora.Autostart";
    // The key that marks an entry as written by this class.
    static constexpr const char* kOwnerKey = "X-Pellora-LoginItem";

    XdgAutostartLoginItem(std::filesystem::path autostartDirectory, std::filesystem::path executable);

    const std::filesystem::path& entryPath() const { return entry_; }

    LoginItemStatus status() const override;
    void registerItem() override;
    void unregisterItem() override;

private:
    // True when nothing lies at the entry's path, or our own regular file does.
    bool mayReplaceEntry() const;
    [[noreturn]] void refuseForeignEntry() const;
    std::string contents() const;

    std::filesystem::path entry_;
    std::filesystem::path executable_;
};

}  // namespace pellora
