// A failure of the updater (feed, download, archive, installation), carrying the text the
// log and the error window show. Its own domain, so the update texts show it as it is
// rather than as an Engine-preparation failure. Value type; any thread.
#pragma once

#include <string>

#include "base/Error.h"

namespace pellora {

class UpdaterError final : public Error {
public:
    static constexpr const char* kDomain = "Pellora.Updater";
    enum Code {
        notConfigured = 1,  // the bundle names no feed or no key, or cannot be written
        feedRefused = 2,    // the feed could not be fetched or is not an acceptable feed
        downloadFailed = 3,
        archiveRefused = 4,  // wrong length or signature, unsafe entry, wrong bundle
        installFailed = 5,
    };

    UpdaterError(Code code, std::string description) : Error(kDomain, code, std::move(description)) {}
};

}  // namespace pellora
