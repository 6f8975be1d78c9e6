// Which Engine responses become downloads and how they are named: the Engine's download
// URLs, the decision for a navigation response, the proposed file name, and the status
// text a failed download shows. Pure functions; any thread.
#pragma once

#include <optional>
#include <string>

#include "platform/WebView.h"

namespace pellora {

struct EngineDownloadRules {
    // A download a response became, or the failure text of a refused Engine download.
    struct Decision {
        NavigationResponsePolicy policy = NavigationResponsePolicy::allow;
        std::optional<std::string> failure;
    };

    // On the window's Engine origin, with the path /api/pellora/files/download or
    // /api/pellora/works/<id>/download.
    static bool isEngineDownloadURL(const std::string& url, const std::string& engineURL);
    static Decision decide(const NavigationResponse& response, const std::string& engineURL);
    // The suggested name with "/" and ":" replaced by "-", trimmed; "download" when empty.
    static std::string proposedFileName(const std::string& suggested);
    // The standard description of an HTTP status, capitalized ("Not Found").
    static std::string statusText(int status);
};

}  // namespace pellora
