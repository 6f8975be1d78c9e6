// GET requests over HTTP(S), the platform's URL loader: request and resource time-outs,
// redirects never followed (a 3xx answer is delivered as the response), status, headers
// and body, and transport failures with the URL-loading error codes. Requests run off the
// main thread; completions arrive on the main loop. Owned by main() (or a test), shared by
// everything that talks HTTP.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/Task.h"
#include "platform/UrlErrorDomain.h"

namespace pellora {

struct HttpRequest {
    std::string url;
    std::map<std::string, std::string> headers;
    // Longest silence (connecting, or between received bytes) before the request fails
    // with timedOut.
    double requestTimeout = 60;
    // Longest time the whole exchange may take.
    double resourceTimeout = 7 * 24 * 3600;
    // When set, receiving stops once the body is longer than this: the response then
    // carries the first bodyLimit + 1 bytes, enough to tell that it was too long without
    // reading megabytes nobody will look at.
    std::optional<std::size_t> bodyLimit;
    // When set, the body goes to this file as it arrives instead of into the response (which
    // then carries none): created or emptied with mode 0600, never through a symbolic link,
    // and synced to disk before the completion. A body of hundreds of megabytes never sits
    // in memory. bodyLimit counts what was written; a file that cannot be written fails the
    // request with cannotWriteToFile.
    std::optional<std::filesystem::path> bodyFile;
    // When set, told on the main loop how many body bytes have arrived so far: about ten
    // times a second while they arrive, always before the completion.
    std::function<void(std::uint64_t received)> onProgress;
};

// A failure below HTTP, carrying the URL-loading error code and its description.
struct HttpTransportError {
    static constexpr int cancelled = -999;
    static constexpr int badURL = -1000;
    static constexpr int timedOut = -1001;
    static constexpr int unsupportedURL = -1002;
    static constexpr int cannotFindHost = -1003;
    static constexpr int cannotConnectToHost = -1004;
    static constexpr int networkConnectionLost = -1005;
    static constexpr int badServerResponse = -1011;
    static constexpr int secureConnectionFailed = -1200;
    static constexpr int serverCertificateHasBadDate = -1201;
    static constexpr int serverCertificateUntrusted = -1202;
    static constexpr int serverCertificateHasUnknownRoot = -1203;
    static constexpr int serverCertificateNotYetValid = -1204;
    static constexpr int clientCertificateRejected = -1205;
    static constexpr int clientCertificateRequired = -1206;
    static constexpr int cannotWriteToFile = -3003;

    int code = 0;
    std::string description;

    static constexpr const char* domain = kURLErrorDomain;
    bool isSecureConnectionFailure() const { return code <= -1200 && code >= -1206; }
};

struct HttpResponse {
    std::string url;  // the URL that answered
    int statusCode = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;

    std::optional<std::string> header(const std::string& name) const;
};

// Either a response or a transport error.
struct HttpResult {
    std::optional<HttpResponse> response;
    std::optional<HttpTransportError> error;
};

class HttpClient {
public:
    // Cancels its request when cancel() is called; the completion then reports cancelled
    // unless the answer had already arrived.
    class Cancellable {
    public:
        virtual ~Cancellable() = default;
        virtual void cancel() = 0;
    };

    virtual ~HttpClient() = default;
    // Starts a GET; `completion` runs once on the main loop. Called on the main thread.
    virtual std::shared_ptr<Cancellable> get(const HttpRequest& request,
                                             std::function<void(HttpResult)> completion) = 0;
};

// Awaits one GET. Cancelling the awaiting task cancels the request and ends the await with
// CancelledError: the code after it never sees the request's answer.
Task<HttpResult> fetch(HttpClient& client, HttpRequest request);

}  // namespace pellora
