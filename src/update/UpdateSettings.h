// Where updates come from and who signs them, read from the bundle's Info.plist:
// PelloraUpdateFeedURL (https, or http on the loopback interface only) and
// PelloraUpdatePublicKey (base64 of a raw 32-byte Ed25519 key). A bundle without both, or
// with either unusable, offers no updates. Value type; read once, main thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/BundleInfo.h"
#include "platform/posix/update/Ed25519Verifier.h"

namespace pellora {

struct UpdateSettings {
    std::string feedUrl;
    Ed25519Verifier publicKey;

    // The settings, or absent after one log line saying why there are no updates.
    static std::optional<UpdateSettings> read(const BundleInfo& bundle);
    // Whether the updater may fetch `url`: https, or http to localhost or a loopback
    // address; never any other scheme (a file: URL above all).
    static bool isAcceptableUrl(std::string_view url);
};

}  // namespace pellora
