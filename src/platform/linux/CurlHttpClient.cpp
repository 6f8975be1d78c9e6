/*
 * Runs an HTTP GET per call on a libcurl easy handle, driven through a private multi handle in
 * short polls so that cancellation and a silence limit are seen promptly. Body and header
 * callbacks fill an Exchange, which also carries the cancel flag, the idle clock and the body
 * limit. The outcome is either a response (status, final URL, headers, body) or a transport error
 * mapped from the curl code, and for certificate failures from the TLS verify result. get() hands
 * perform() to the client's work queue and returns a token whose flag perform() polls.
 */
#include "platform/linux/CurlHttpClient.h"

#include <curl/curl.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>

#include "base/EventLoop.h"
#include "base/Strings.h"

namespace pellora {

namespace {

using Clock = std::chrono::steady_clock;

// State of one transfer, written by the callbacks and read by drive() and perform(); lastActivity
// moves on every header line or body chunk, so idleLimit measures silence rather than total time.
struct Exchange {
    const std::atomic<bool>* cancelled = nullptr;
    std::chrono::duration<double> idleLimit{60};
    Clock::time_point lastActivity = Clock::now();
    bool idleTimedOut = false;
    std::optional<std::size_t> bodyLimit;
    bool bodyCutOff = false;
    HttpResponse response;
};

size_t onBody(char* data, size_t size, size_t count, void* context) {
    auto* exchange = static_cast<Exchange*>(context);
    auto& body = exchange->response.body;
    exchange->lastActivity = Clock::now();
    // Example: limit 10, 8 bytes held, a 5-byte chunk arrives: 10 + 1 - 8 = 3 bytes are kept,
    // leaving 11, one over the limit, so the body's length alone shows it was cut.
    if (exchange->bodyLimit && body.size() + size * count > *exchange->bodyLimit) {
        body.append(data, std::min(size * count, *exchange->bodyLimit + 1 - body.size()));
        exchange->bodyCutOff = true;
        return 0;  // ends the transfer (CURLE_WRITE_ERROR), taken as the answer below
    }
    body.append(data, size * count);
    return size * count;
}

size_t onHeader(char* data, size_t size, size_t count, void* context) {
    auto* exchange = static_cast<Exchange*>(context);
    const std::string line(data, size * count);
    exchange->lastActivity = Clock::now();
    // Each status line starts a new response's headers, so only the last response's headers
    // remain; a repeated name keeps its last value, and lines without a colon, such as the blank
    // end line, are skipped.
    if (line.starts_with("HTTP/")) {
        exchange->response.headers.clear();  // an interim answer's headers do not count
    } else if (auto colon = line.find(':'); colon != std::string::npos) {
        exchange->response.headers[asciiLowercase(trimmedWhitespace(std::string_view(line).substr(0, colon)))] =
            std::string(trimmedWhitespace(std::string_view(line).substr(colon + 1)));
    }
    return size * count;
}

// Only one easy handle is ever added, so the first completion message is its result; messages of
// other kinds are read past.
std::optional<CURLcode> finishedTransfer(CURLM* multi) {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg == CURLMSG_DONE) return message->data.result;
    }
    return std::nullopt;
}

// Runs the transfer in short polls so that cancellation and the silence limit are noticed
// within a few tens of milliseconds; curl's own blocking loop looks at them only about once
// a second, which let a silence of twice the limit pass unnoticed.
CURLcode drive(CURL* curl, Exchange& exchange) {
    constexpr int pollMilliseconds = 20;
    CURLM* multi = curl_multi_init();
    if (!multi) return CURLE_OUT_OF_MEMORY;
    curl_multi_add_handle(multi, curl);
    std::optional<CURLcode> outcome;
    while (!outcome) {
        int running = 0;
        // A failure of the multi handle itself is reported as a receive error, which maps to a
        // lost connection.
        if (curl_multi_perform(multi, &running) != CURLM_OK) outcome = CURLE_RECV_ERROR;
        if (!outcome) outcome = finishedTransfer(multi);
        if (outcome) break;
        // Cancellation is checked before silence, so a cancelled transfer that has also gone quiet
        // reports cancelled; both end with the same curl code and are told apart later by
        // idleTimedOut.
        if (exchange.cancelled->load()) {
            outcome = CURLE_ABORTED_BY_CALLBACK;
        } else if (Clock::now() - exchange.lastActivity > exchange.idleLimit) {
            exchange.idleTimedOut = true;
            outcome = CURLE_ABORTED_BY_CALLBACK;
        } else {
            // Waits at most 20 ms for socket activity, which bounds how late a cancel or a timeout
            // is noticed.
            curl_multi_poll(multi, nullptr, 0, pollMilliseconds, nullptr);
        }
    }
    curl_multi_remove_handle(multi, curl);
    curl_multi_cleanup(multi);
    return *outcome;
}

// Host of the URL curl last used, for error texts; empty when curl reports no URL or it does not
// parse.
std::string hostOf(CURL* curl) {
    std::string host;
    CURLU* url = curl_url();
    char* effective = nullptr;
    curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
    char* part = nullptr;
    if (effective && curl_url_set(url, CURLUPART_URL, effective, 0) == CURLUE_OK &&
        curl_url_get(url, CURLUPART_HOST, &part, 0) == CURLUE_OK) {
        host = part;
        curl_free(part);
    }
    curl_url_cleanup(url);
    return host;
}

HttpTransportError transportError(int code, std::string description) {
    return HttpTransportError{code, std::move(description)};
}

// Chooses among the certificate errors by the verification result the TLS library reported; any
// result not listed falls to the generic untrusted error.
HttpTransportError certificateError(CURL* curl) {
    long verify = 0;
    curl_easy_getinfo(curl, CURLINFO_SSL_VERIFYRESULT, &verify);
    const std::string pretending = " You might be connecting to a server that is pretending to be \u201c" +
                                   hostOf(curl) +
                                   "\u201d which could put your confidential information at risk.";
    switch (verify) {
        case X509_V_ERR_CERT_HAS_EXPIRED:
            return transportError(HttpTransportError::serverCertificateHasBadDate,
                                  "The certificate for this server has expired." + pretending);
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return transportError(HttpTransportError::serverCertificateNotYetValid,
                                  "The certificate for this server is not yet valid." + pretending);
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
            return transportError(HttpTransportError::serverCertificateHasUnknownRoot,
                                  "The certificate for this server was signed by an unknown certifying authority." +
                                      pretending);
        default:
            return transportError(HttpTransportError::serverCertificateUntrusted,
                                  "The certificate for this server is invalid." + pretending);
    }
}

HttpTransportError mapCurlError(CURLcode code, CURL* curl, const Exchange& exchange) {
    switch (code) {
        case CURLE_ABORTED_BY_CALLBACK:
            // Both the cancel flag and the silence limit abort with this code; the flag set by
            // drive() tells them apart.
            if (exchange.idleTimedOut) return transportError(HttpTransportError::timedOut, "The request timed out.");
            return transportError(HttpTransportError::cancelled, "cancelled");
        case CURLE_OPERATION_TIMEDOUT:
            return transportError(HttpTransportError::timedOut, "The request timed out.");
        case CURLE_URL_MALFORMAT:
            return transportError(HttpTransportError::badURL, "bad URL");
        case CURLE_UNSUPPORTED_PROTOCOL:
            return transportError(HttpTransportError::unsupportedURL, "unsupported URL");
        case CURLE_COULDNT_RESOLVE_HOST:
            return transportError(HttpTransportError::cannotFindHost,
                                  "A server with the specified hostname could not be found.");
        case CURLE_COULDNT_CONNECT:
            return transportError(HttpTransportError::cannotConnectToHost, "Could not connect to the server.");
        case CURLE_PEER_FAILED_VERIFICATION:
            return certificateError(curl);
        case CURLE_SSL_CERTPROBLEM:
            return transportError(HttpTransportError::clientCertificateRejected,
                                  "The server \u201c" + hostOf(curl) + "\u201d did not accept the certificate.");
        case CURLE_SSL_CLIENTCERT:
            return transportError(HttpTransportError::clientCertificateRequired,
                                  "The server \u201c" + hostOf(curl) + "\u201d requires a client certificate.");
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_USE_SSL_FAILED:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
            return transportError(HttpTransportError::secureConnectionFailed,
                                  "An SSL error has occurred and a secure connection to the server cannot be made.");
        case CURLE_GOT_NOTHING:
        case CURLE_WEIRD_SERVER_REPLY:
            return transportError(HttpTransportError::badServerResponse, "bad server response");
        // Any curl code not listed, a multi-handle failure included, is reported as a lost
        // connection.
        default:
            return transportError(HttpTransportError::networkConnectionLost, "The network connection was lost.");
    }
}

// Converts seconds to curl's millisecond options, clamped between 1 ms and the largest 32-bit int:
// 0 or a negative timeout becomes 1 ms, and 2.5 becomes 2500.
long milliseconds(double seconds) {
    return static_cast<long>(std::clamp(seconds * 1000.0, 1.0, 2147483647.0));
}

// Token returned by get(); cancel() only sets the atomic flag that perform() polls, so calling it
// after the request has ended has no effect.
class RequestState final : public HttpClient::Cancellable {
public:
    void cancel() override { cancelled.store(true); }
    std::atomic<bool> cancelled{false};
};

}  // namespace

CurlHttpClient::CurlHttpClient() {
    static std::once_flag once;
    // libcurl's global setup runs once per process, however many clients are made.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CurlHttpClient::~CurlHttpClient() {
    // The queue, destroyed next, waits for the workers; cancelled exchanges end within a poll.
    for (const auto& request : requests_) {
        if (auto live = request.lock()) live->cancel();
    }
}

HttpResult CurlHttpClient::perform(const HttpRequest& request, const std::atomic<bool>& cancelled) {
    HttpResult result;
    // A request cancelled before its worker started returns without touching the network.
    if (cancelled.load()) {
        result.error = transportError(HttpTransportError::cancelled, "cancelled");
        return result;
    }
    CURL* curl = curl_easy_init();
    if (!curl) {
        result.error = transportError(HttpTransportError::networkConnectionLost, "The network connection was lost.");
        return result;
    }
    Exchange exchange;
    exchange.cancelled = &cancelled;
    // requestTimeout serves both as the silence limit and as the connect timeout below;
    // resourceTimeout bounds the whole transfer.
    exchange.idleLimit = std::chrono::duration<double>(request.requestTimeout);
    exchange.bodyLimit = request.bodyLimit;
    curl_slist* headers = nullptr;
    for (const auto& [name, value] : request.headers) headers = curl_slist_append(headers, (name + ": " + value).c_str());

    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    // Only http and https are allowed, redirects are not followed, and timeouts do not use
    // signals, as worker threads need. An empty encoding string asks for every encoding curl can
    // decode.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, milliseconds(request.requestTimeout));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, milliseconds(request.resourceTimeout));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &exchange);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &exchange);

    CURLcode code = drive(curl, exchange);
    // A body cut at its limit still counts as an answer; its status and URL are read like those of
    // a complete one.
    if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && exchange.bodyCutOff)) {
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        char* effective = nullptr;
        curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
        exchange.response.statusCode = static_cast<int>(status);
        // Falls back to the requested URL when curl reports none.
        exchange.response.url = effective ? effective : request.url;
        result.response = std::move(exchange.response);
    } else {
        result.error = mapCurlError(code, curl, exchange);
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return result;
}

std::shared_ptr<HttpClient::Cancellable> CurlHttpClient::get(const HttpRequest& request,
                                                             std::function<void(HttpResult)> completion) {
    // Drops the tokens of finished requests so the list holds only what the destructor may still
    // have to cancel.
    std::erase_if(requests_, [](const auto& request) { return request.expired(); });
    auto state = std::make_shared<RequestState>();
    // Shared between the worker closure, which fills it, and the completion closure, which moves
    // it out.
    auto result = std::make_shared<HttpResult>();
    queue_.dispatch([state, request, result](WorkContext&) { *result = perform(request, state->cancelled); },
                    [result, completion = std::move(completion)] { completion(std::move(*result)); });
    // Held weakly: the destructor cancels only states still held by a caller or by a pending
    // closure.
    requests_.push_back(state);
    return state;
}

}  // namespace pellora
