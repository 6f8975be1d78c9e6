/*
 * Decides how the web view treats navigation responses and names downloads. A response with a
 * status outside 200 to 299 from an Engine download URL is cancelled, and its failure text is the
 * capitalized status description. Any other HTTP response whose Content-Disposition mentions
 * "attachment" is downloaded. Everything else is shown when the view can display its MIME type,
 * and downloaded otherwise.
 */
#include "windows/EngineDownloadRules.h"

#include <cctype>
#include <vector>

#include "base/Strings.h"
#include "base/Url.h"
#include "windows/OriginRules.h"

namespace pellora {

namespace {

// Splits on '/' and drops empty segments, so "/api//pellora/" gives ["api", "pellora"] and ""
// gives none.
std::vector<std::string> pathParts(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto end = path.find('/', start);
        const auto part = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!part.empty()) parts.push_back(part);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return parts;
}

// The lower-case descriptions the platform gives HTTP statuses.
std::string statusDescription(int status) {
    switch (status) {
    case 400: return "bad request";
    case 401: return "unauthorized";
    case 402: return "payment required";
    case 403: return "forbidden";
    case 404: return "not found";
    case 405: return "method not allowed";
    case 406: return "unacceptable";
    case 407: return "proxy authentication required";
    case 408: return "request timed out";
    case 409: return "conflict";
    case 410: return "no longer exists";
    case 411: return "length required";
    case 412: return "precondition failed";
    case 413: return "request too large";
    case 414: return "requested URL too long";
    case 415: return "unsupported media type";
    case 416: return "requested range not satisfiable";
    case 417: return "expectation failed";
    case 429: return "too many requests";
    case 500: return "internal server error";
    case 501: return "unimplemented";
    case 502: return "bad gateway";
    case 503: return "service unavailable";
    case 504: return "gateway timed out";
    case 505: return "unsupported version";
    default: break;
    }
    // A status with no listed description falls back to its class, for example 418 gives "client
    // error" and 302 gives "redirected". Anything outside 100 to 599 also gives "server error".
    if (status >= 100 && status < 200) return "informational";
    if (status >= 200 && status < 300) return "success";
    if (status >= 300 && status < 400) return "redirected";
    if (status >= 400 && status < 500) return "client error";
    if (status >= 500 && status < 600) return "server error";
    return "server error";
}

}  // namespace

bool EngineDownloadRules::isEngineDownloadURL(const std::string& url, const std::string& engineURL) {
    if (!sameOrigin(url, engineURL)) return false;
    const auto parsed = Url::parse(url);
    if (!parsed) return false;
    // Matches the exact path only, so a trailing slash or an extra segment does not match here.
    if (parsed->path == "/api/pellora/files/download") return true;
    const auto parts = pathParts(parsed->path);
    // The work id in parts[3] may be any non-empty text. Because empty segments are dropped,
    // "/api/pellora/works/42/download/" matches, while "/api/pellora/works/42/download/x" does
    // not.
    return parts.size() == 5 && parts[0] == "api" && parts[1] == "pellora" && parts[2] == "works" &&
           parts[4] == "download";
}

EngineDownloadRules::Decision EngineDownloadRules::decide(const NavigationResponse& response,
                                                         const std::string& engineURL) {
    // For example, a 404 from a download URL is cancelled with "Not Found". The same 404 on any
    // other URL goes on to the rules below.
    if (response.httpStatus && isEngineDownloadURL(response.url, engineURL) &&
        (*response.httpStatus < 200 || *response.httpStatus > 299)) {
        return {NavigationResponsePolicy::cancel, statusText(*response.httpStatus)};
    }
    if (response.httpStatus) {
        // The match ignores case and looks for the word anywhere in the header, so "Attachment;
        // filename=a.pdf" counts.
        if (auto disposition = response.header("content-disposition");
            disposition && asciiLowercase(*disposition).find("attachment") != std::string::npos) {
            return {NavigationResponsePolicy::download, std::nullopt};
        }
    }
    // A response without an HTTP status skips the header test and is decided by its MIME type
    // alone.
    return {response.canShowMIMEType ? NavigationResponsePolicy::allow : NavigationResponsePolicy::download,
            std::nullopt};
}

std::string EngineDownloadRules::proposedFileName(const std::string& suggested) {
    std::string name = suggested;
    for (char& c : name) {
        if (c == '/' || c == ':') c = '-';
    }
    const auto trimmed = trimmedWhitespace(name);
    // Replacement happens before trimming, so " a/b: " becomes "a-b-". A name made only of
    // whitespace becomes "download".
    return trimmed.empty() ? "download" : std::string(trimmed);
}

std::string EngineDownloadRules::statusText(int status) {
    std::string text = statusDescription(status);
    bool wordStart = true;
    for (char& c : text) {
        // Only the first letter of each word is raised and other letters are left as they are, so
        // "requested URL too long" gives "Requested URL Too Long".
        if (wordStart) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // Only a space starts a new word.
        wordStart = c == ' ';
    }
    return text;
}

}  // namespace pellora
