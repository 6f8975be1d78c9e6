/*
 * Runs HTTP GET requests on one background thread with a curl multi handle and delivers each
 * result to the main event loop. get() queues a Transfer under the mutex and wakes the thread;
 * run() admits queued transfers, drives curl_multi_perform and finishes transfers that curl
 * reports done, that were cancelled, or that have gone quiet for longer than their idle limit. The
 * header and body callbacks fill the transfer's Exchange, which may write the body to a file, cap
 * its size and report progress. Every admitted or still-queued transfer ends in one completion
 * posted to the main loop, also when the client is destroyed.
 */
#include "platform/linux/net/CurlHttpClient.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <atomic>
#include <chrono>
#include <mutex>
#include <new>
#include <optional>

#include "base/EventLoop.h"
#include "base/Strings.h"

namespace pellora {

namespace {

using Clock = std::chrono::steady_clock;

// Per-transfer state that curl's callbacks change on the transfer thread; the default idle limit
// is replaced in Transfer::start.
struct Exchange {
    std::chrono::duration<double> idleLimit{60};
    Clock::time_point lastActivity = Clock::now();
    bool idleTimedOut = false;
    std::optional<std::size_t> bodyLimit;
    bool bodyCutOff = false;
    HttpResponse response;
    int bodyFd = -1;                // the body's file, when it goes to one
    std::optional<int> writeErrno;  // why writing the body's file failed
    std::function<void(std::uint64_t)> onProgress;
    EventLoop* loop = nullptr;
    Clock::time_point lastProgress;
    std::uint64_t received = 0;
    std::uint64_t reported = 0;

    // Tells the progress observer on the main loop, at most ten times a second unless
    // `final`.
    void reportProgress(bool final) {
        const auto now = Clock::now();
        // Nothing is posted when no observer is set or no new bytes arrived since the last report.
        if (!onProgress || reported == received) return;
        // For example, chunks arriving 30 ms apart give a report on roughly every fourth chunk,
        // plus a final one.
        if (!final && now - lastProgress < std::chrono::milliseconds(100)) return;
        lastProgress = now;
        reported = received;
        // The observer and the count are copied into the posted task, so it never reads the
        // Exchange from the main thread.
        loop->postFromAnyThread([observer = onProgress, received = reported] { observer(received); });
    }
};

// Appends to the body's file; false (with the reason kept) when that failed.
bool writeToBodyFile(Exchange& exchange, const char* data, std::size_t length) {
    // Loops because a write may take fewer bytes than given; an interrupted write is retried.
    while (length > 0) {
        const auto written = ::write(exchange.bodyFd, data, length);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            // A write of zero bytes is recorded as ENOSPC, so bodyFileError always has a reason to
            // print.
            exchange.writeErrno = written < 0 ? errno : ENOSPC;
            return false;
        }
        data += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

// Keeps `length` more bytes of the body, in memory or in its file.
bool keepBody(Exchange& exchange, const char* data, std::size_t length) {
    // Writes to the file when one was opened for this request; otherwise appends to the response
    // in memory.
    if (exchange.bodyFd >= 0) return writeToBodyFile(exchange, data, length);
    exchange.response.body.append(data, length);
    return true;
}

size_t onBody(char* data, size_t size, size_t count, void* context) {
    auto* exchange = static_cast<Exchange*>(context);
    const std::size_t length = size * count;
    exchange->lastActivity = Clock::now();
    // Crossing the limit keeps exactly one byte more than the limit. For example, with a limit of
    // 10, 8 bytes received and a chunk of 5, kept is 3 and received becomes 11, so the body shows
    // it was cut.
    if (exchange->bodyLimit && exchange->received + length > *exchange->bodyLimit) {
        const std::size_t kept = *exchange->bodyLimit + 1 - exchange->received;
        if (keepBody(*exchange, data, kept)) exchange->received += kept;
        // A cut that also failed to write counts as a file error, not as an answer.
        exchange->bodyCutOff = !exchange->writeErrno;
        return 0;  // ends the transfer (CURLE_WRITE_ERROR), taken as the answer below
    }
    // A failed write returns 0, which ends the transfer with CURLE_WRITE_ERROR and bodyCutOff
    // still false.
    if (!keepBody(*exchange, data, length)) return 0;
    exchange->received += length;
    exchange->reportProgress(false);
    return length;
}

size_t onHeader(char* data, size_t size, size_t count, void* context) {
    auto* exchange = static_cast<Exchange*>(context);
    const std::string line(data, size * count);
    exchange->lastActivity = Clock::now();
    // Each status line starts a fresh header set, so after interim responses only the final
    // response's headers are kept.
    if (line.starts_with("HTTP/")) {
        exchange->response.headers.clear();  // an interim answer's headers do not count
    } else if (auto colon = line.find(':'); colon != std::string::npos) {
        // Names are lowercased and values trimmed; a repeated header keeps only its last value.
        exchange->response.headers[asciiLowercase(trimmedWhitespace(std::string_view(line).substr(0, colon)))] =
            std::string(trimmedWhitespace(std::string_view(line).substr(colon + 1)));
    }
    // Returning the full length tells curl the line was taken; any other value would abort the
    // transfer.
    return size * count;
}

// Reads the host from the effective URL, giving an empty string when there is no URL or it does
// not parse.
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

HttpTransportError certificateError(CURL* curl) {
    long verify = 0;
    // The OpenSSL verification result picks the message; any code not listed below gets the
    // general "invalid" message.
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
            // This code also comes from finishStalled, which passes it for an idle timeout;
            // idleTimedOut tells that apart from a cancel.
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
        default:
            // Every curl error not listed above is reported as a lost connection.
            return transportError(HttpTransportError::networkConnectionLost, "The network connection was lost.");
    }
}

long milliseconds(double seconds) {
    // Keeps the value between 1 ms and the largest 32-bit long, since curl takes 0 as no limit.
    // For example, 30 s gives 30000, and 0 or a negative value gives 1.
    return static_cast<long>(std::clamp(seconds * 1000.0, 1.0, 2147483647.0));
}

// The short poll lets finishStalled check idle limits often while transfers run.
constexpr int pollMilliseconds = 20;
// With nothing running, the thread waits up to a minute unless get() or the destructor wakes it.
constexpr int idleWaitMilliseconds = 60 * 1000;

HttpTransportError cancelledError() { return transportError(HttpTransportError::cancelled, "cancelled"); }

HttpTransportError connectionLost() {
    return transportError(HttpTransportError::networkConnectionLost, "The network connection was lost.");
}

}  // namespace

// The multi handle, shared with the requests so that cancelling one can wake the transfer
// thread for as long as the client lives.
class CurlHttpClient::Multi {
public:
    Multi() : handle(curl_multi_init()) {
        // Failing to create the multi handle is reported as an allocation failure.
        if (!handle) throw std::bad_alloc();
    }
    ~Multi() { curl_multi_cleanup(handle); }
    Multi(const Multi&) = delete;
    Multi& operator=(const Multi&) = delete;
    // Interrupts a curl_multi_poll in progress, so the thread reacts at once.
    void wake() { curl_multi_wakeup(handle); }

    CURLM* const handle;
};

namespace {

// The handle get() returns: cancel only sets a flag and wakes the transfer thread, which acts on
// it in admitPending or finishStalled.
class RequestState final : public HttpClient::Cancellable {
public:
    explicit RequestState(std::function<void()> wake) : wake_(std::move(wake)) {}
    void cancel() override {
        cancelled.store(true);
        wake_();
    }
    std::atomic<bool> cancelled{false};

private:
    std::function<void()> wake_;
};

}  // namespace

// One request from queueing to completion, owning its curl handle, header list and body file
// descriptor.
struct CurlHttpClient::Transfer {
    HttpRequest request;
    std::function<void(HttpResult)> completion;
    EventLoop* loop = nullptr;
    std::shared_ptr<RequestState> state;
    CURL* curl = nullptr;
    curl_slist* headers = nullptr;
    Exchange exchange;

    Transfer(const HttpRequest& request, std::function<void(HttpResult)> completion, EventLoop* loop,
             std::shared_ptr<RequestState> state)
        : request(request), completion(std::move(completion)), loop(loop), state(std::move(state)) {}
    // Runs only after finish has removed the handle from the multi handle, or when the handle was
    // never added to it.
    ~Transfer() {
        if (exchange.bodyFd >= 0) ::close(exchange.bodyFd);
        if (curl) curl_easy_cleanup(curl);
        curl_slist_free_all(headers);
    }
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    bool start(CURLM* multi);
    bool openBodyFile();
    bool syncBodyFile();
    HttpTransportError bodyFileError() const;
    HttpResult resultOf(CURLcode code);
    void complete(HttpResult result);
};

bool CurlHttpClient::Transfer::openBodyFile() {
    if (!request.bodyFile) return true;
    // Creates or truncates the file with owner-only permissions; O_NOFOLLOW makes the open fail
    // when the last path part is a symbolic link.
    exchange.bodyFd = ::open(request.bodyFile->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    // errno is kept so the completion can say why the file could not be opened.
    if (exchange.bodyFd < 0) exchange.writeErrno = errno;
    return exchange.bodyFd >= 0;
}

// What was written must be on the disk before anyone reads or verifies it.
bool CurlHttpClient::Transfer::syncBodyFile() {
    if (exchange.bodyFd < 0 || ::fsync(exchange.bodyFd) == 0) return true;
    exchange.writeErrno = errno;
    return false;
}

bool CurlHttpClient::Transfer::start(CURLM* multi) {
    curl = curl_easy_init();
    if (!curl) return false;
    exchange.lastActivity = Clock::now();
    // The request timeout is both the idle limit and curl's connect limit; resourceTimeout bounds
    // the whole transfer.
    exchange.idleLimit = std::chrono::duration<double>(request.requestTimeout);
    exchange.bodyLimit = request.bodyLimit;
    exchange.onProgress = request.onProgress;
    exchange.loop = loop;
    // curl_slist_append copies each line, so the temporary strings may go.
    for (const auto& [name, value] : request.headers) headers = curl_slist_append(headers, (name + ": " + value).c_str());

    curl_easy_setopt(curl, CURLOPT_PRIVATE, this);
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Redirects are not followed: a 3xx comes back as the response, with its own headers.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    // An empty string lets curl offer every encoding it supports and decode the body itself.
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, milliseconds(request.requestTimeout));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, milliseconds(request.resourceTimeout));
    // The multi handle would otherwise pool connections, name lookups and the CA store
    // across requests; each request keeps standing alone, as on a handle of its own.
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(curl, CURLOPT_DNS_CACHE_TIMEOUT, 0L);
    curl_easy_setopt(curl, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &exchange);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &exchange);
    // If adding the handle fails, admitPending reports a lost connection and the destructor frees
    // the handle.
    return curl_multi_add_handle(multi, curl) == CURLM_OK;
}

HttpResult CurlHttpClient::Transfer::resultOf(CURLcode code) {
    HttpResult result;
    // A body cut at its limit counts as an answer, just like a transfer that ended normally.
    const bool answered = code == CURLE_OK || (code == CURLE_WRITE_ERROR && exchange.bodyCutOff);
    // A file error takes priority, including one from the fsync of an otherwise complete body.
    if ((answered && !syncBodyFile()) || exchange.writeErrno) {
        result.error = bodyFileError();
    } else if (answered) {
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        char* effective = nullptr;
        curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
        exchange.response.statusCode = static_cast<int>(status);
        // Falls back to the requested URL if curl has no effective URL.
        exchange.response.url = effective ? effective : request.url;
        result.response = std::move(exchange.response);
    } else {
        result.error = mapCurlError(code, curl, exchange);
    }
    return result;
}

HttpTransportError CurlHttpClient::Transfer::bodyFileError() const {
    // Called only when writeErrno is set, which happens only when a body file was requested.
    return transportError(HttpTransportError::cannotWriteToFile,
                          "Could not write " + request.bodyFile->string() + ": " + std::strerror(*exchange.writeErrno));
}

void CurlHttpClient::Transfer::complete(HttpResult result) {
    // The last progress count is posted before the completion.
    exchange.reportProgress(true);
    loop->postFromAnyThread([completion = std::move(completion), result = std::move(result)]() mutable {
        completion(std::move(result));
    });
}

CurlHttpClient::CurlHttpClient() {
    static std::once_flag once;
    // curl_global_init runs once per process, however many clients are made.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    multi_ = std::make_shared<Multi>();
    // The thread starts last, once multi_ exists, because run() uses it at once.
    thread_ = std::thread([this] { run(); });
}

CurlHttpClient::~CurlHttpClient() {
    {
        std::lock_guard lock(mutex_);
        // stopping_ is set under the mutex, so admitPending sees it together with the queue.
        stopping_ = true;
    }
    multi_->wake();
    // After join, run() has posted the completions of all active and queued transfers.
    thread_.join();
}

std::shared_ptr<HttpClient::Cancellable> CurlHttpClient::get(const HttpRequest& request,
                                                             std::function<void(HttpResult)> completion) {
    // A weak reference, so cancelling after the client is gone only sets the flag.
    std::weak_ptr<Multi> multi = multi_;
    auto state = std::make_shared<RequestState>([multi] {
        if (auto live = multi.lock()) live->wake();
    });
    // Completions and progress are delivered on the main event loop.
    auto transfer = std::make_unique<Transfer>(request, std::move(completion), &EventLoop::main(), state);
    {
        std::lock_guard lock(mutex_);
        pending_.push_back(std::move(transfer));
    }
    // Wakes the transfer thread so the request is admitted without waiting for the poll to time
    // out.
    multi_->wake();
    return state;
}

void CurlHttpClient::run() {
    pthread_setname_np(pthread_self(), "pellora-http");
    // Cancellation wakes the poll at once; the short poll while transfers run is for the
    // silence limit, which curl's own timers look at only about once a second.
    while (admitPending()) {
        int running = 0;
        // A failure of the multi handle fails every active transfer with a lost connection.
        if (curl_multi_perform(multi_->handle, &running) != CURLM_OK) finishAll(connectionLost());
        finishCompleted();
        finishStalled();
        // The wait is 60 s when nothing is active and 20 ms while transfers run.
        curl_multi_poll(multi_->handle, nullptr, 0, active_.empty() ? idleWaitMilliseconds : pollMilliseconds,
                        nullptr);
    }
    // On shutdown, active transfers are completed as cancelled, then anything queued since the
    // last admission.
    finishAll(cancelledError());
    std::lock_guard lock(mutex_);
    for (auto& transfer : pending_) transfer->complete({std::nullopt, cancelledError()});
    pending_.clear();
}

bool CurlHttpClient::admitPending() {
    // The queue is swapped out under the lock, and transfers are started outside it, so get() is
    // not held up by curl setup.
    std::vector<std::unique_ptr<Transfer>> admitted;
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return false;
        admitted.swap(pending_);
    }
    for (auto& transfer : admitted) {
        // A request cancelled before it started is completed without any network use.
        if (transfer->state->cancelled.load()) {
            transfer->complete({std::nullopt, cancelledError()});
        } else if (!transfer->openBodyFile()) {
            transfer->complete({std::nullopt, transfer->bodyFileError()});
        } else if (!transfer->start(multi_->handle)) {
            transfer->complete({std::nullopt, connectionLost()});
        } else {
            active_.push_back(std::move(transfer));
        }
    }
    return true;
}

void CurlHttpClient::finishCompleted() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_->handle, &left)) {
        // Only CURLMSG_DONE messages finish a transfer; a handle with no matching transfer is
        // skipped.
        if (message->msg != CURLMSG_DONE) continue;
        const auto done = std::find_if(active_.begin(), active_.end(),
                                       [&](const auto& transfer) { return transfer->curl == message->easy_handle; });
        if (done != active_.end()) finish(done, (*done)->resultOf(message->data.result));
    }
}

void CurlHttpClient::finishStalled() {
    for (auto transfer = active_.begin(); transfer != active_.end();) {
        Exchange& exchange = (*transfer)->exchange;
        // Cancellation is applied here, after the wake-up that cancel() causes.
        if ((*transfer)->state->cancelled.load()) {
            transfer = finish(transfer, {std::nullopt, cancelledError()});
        } else if (Clock::now() - exchange.lastActivity > exchange.idleLimit) {
            exchange.idleTimedOut = true;
            transfer = finish(transfer, (*transfer)->resultOf(CURLE_ABORTED_BY_CALLBACK));
        } else {
            ++transfer;
        }
    }
}

void CurlHttpClient::finishAll(const HttpTransportError& error) {
    while (!active_.empty()) finish(active_.begin(), {std::nullopt, error});
}

CurlHttpClient::Transfers::iterator CurlHttpClient::finish(Transfers::iterator transfer, HttpResult result) {
    // The handle leaves the multi handle before erase destroys the Transfer, which frees it and
    // closes the body file.
    curl_multi_remove_handle(multi_->handle, (*transfer)->curl);
    (*transfer)->complete(std::move(result));
    return active_.erase(transfer);
}

}  // namespace pellora
