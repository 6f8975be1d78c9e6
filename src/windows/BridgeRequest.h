// What a message to the page bridge ("pelloraShell") asks for once its envelope and its
// arguments are checked: a rejection, an answer given at once, or the work the handler
// does for it (store a locale, open a link, run the Engine tool). Nothing that the rules
// refuse becomes work. Value type; any thread.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "base/Json.h"

namespace pellora {

struct BridgeRequest {
    // The page's promise fails with `message`.
    struct Rejection {
        std::string message;
    };
    // The page's promise resolves with `reply` at once.
    struct Answer {
        Json reply;
    };
    struct SetLocale {
        std::string locale;
    };
    struct OpenExternal {
        std::string url;
    };
    enum class Tool { localDesktopGrant, authorizeLocalFolders, requestResetToken };
    // The Engine tool runs with `arguments`; its output answers.
    struct ToolRun {
        Tool tool;
        std::vector<std::string> arguments;
    };
    using Action = std::variant<Rejection, Answer, SetLocale, OpenExternal, ToolRun>;

    static constexpr const char* kUntrustedOrigin = "bridge: untrusted origin";
    static constexpr const char* kMissingMethod = "bridge: missing method";
    static constexpr const char* kLocalEngineOnly = "bridge: local Engine only";
    static constexpr const char* kExpired = "bridge: expired";

    // The message body from a trusted sender; `local` when the window shows the local Engine.
    static Action decode(const Json& body, bool local);

    // The grant name rule: 1 to 100 characters (user-perceived, so a flag is one).
    static bool isValidGrantName(const std::string& name);
    // 64 lower-case hexadecimal digits.
    static bool isValidFingerprint(const std::string& fingerprint);
};

}  // namespace pellora
