// Page-bridge messages: any body, from any frame, never crashes the handler's decoding and
// checks; every message becomes exactly one answer or rejection or one piece of work, and
// nothing the rules refuse reaches the Engine tool or the workspace. The input is a JSON
// body (or, when it is not JSON, a string body), its first line also serving as the
// sending frame's URL.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/Strings.h"
#include "base/Url.h"
#include "windows/BridgeHandler.h"
#include "windows/BridgeRequest.h"

using namespace pellora;

namespace {

// A failed check traps, so the fuzzer records the input as a crash.
void require(bool condition) {
    if (!condition) __builtin_trap();
}

// Stands in for the workspace: it says yes to every URL it is asked to open, but traps on one
// without a host or with a scheme other than http or https. Revealing a file does nothing.
class RecordingWorkspace final : public Workspace {
public:
    bool openURL(const std::string& url) override {
        auto parsed = Url::parse(url);
        require(parsed && parsed->host);
        // The scheme is lowercased first, so "HTTPS" also passes.
        const std::string scheme = asciiLowercase(parsed->scheme);
        require(scheme == "http" || scheme == "https");
        return true;
    }
    void revealFile(const std::string&) override {}
};

// These are the methods that decoding refuses when the Engine is not local.
bool isToolMethod(const std::string& method) {
    return method == "localDesktopGrant" || method == "authorizeLocalFolders" || method == "requestResetToken";
}

// A tool run must belong to the method that asked for it and have an exact argument shape starting
// with "admin". For example, a local desktop grant is either two arguments, or four ending in
// "--name" and a valid grant name.
void checkToolRun(const BridgeRequest::ToolRun& run, const std::string& method) {
    const auto& a = run.arguments;
    require(a.size() >= 2 && a[0] == "admin");
    switch (run.tool) {
    case BridgeRequest::Tool::localDesktopGrant:
        require(method == "localDesktopGrant" && a[1] == "local-desktop-grant" && (a.size() == 2 || a.size() == 4));
        if (a.size() == 4) require(a[2] == "--name" && BridgeRequest::isValidGrantName(a[3]));
        break;
    case BridgeRequest::Tool::authorizeLocalFolders:
        require(method == "authorizeLocalFolders" && a.size() == 3 && a[1] == "local-folder-grant" &&
                BridgeRequest::isValidFingerprint(a[2]));
        break;
    case BridgeRequest::Tool::requestResetToken:
        require(method == "requestResetToken" && a.size() == 6 && a[1] == "reset-token" && a[2] == "--new" &&
                a[3] == "--email" && !a[4].empty() && a[5] == "--json");
        break;
    }
}

// The outcome expected follows from the body. No string "method" gives the missing-method
// rejection. A tool method with a remote Engine gives the local-only rejection. Anything else must
// decode without a rejection.
void checkDecoding(const Json& body, bool local) {
    RecordingWorkspace workspace;
    const auto action = BridgeRequest::decode(body, local);
    const bool hasMethod = body.is_object() && body.contains("method") && body["method"].is_string();
    if (!hasMethod) {
        const auto* rejection = std::get_if<BridgeRequest::Rejection>(&action);
        require(rejection && rejection->message == BridgeRequest::kMissingMethod);
        return;
    }
    const std::string method = body["method"].get<std::string>();
    if (!local && isToolMethod(method)) {
        const auto* rejection = std::get_if<BridgeRequest::Rejection>(&action);
        require(rejection && rejection->message == BridgeRequest::kLocalEngineOnly);
        return;
    }
    require(!std::holds_alternative<BridgeRequest::Rejection>(action));
    if (const auto* answer = std::get_if<BridgeRequest::Answer>(&action)) {
        // The default of true makes a reply that has no "ok" field fail the check.
        require(answer->reply.is_object() && answer->reply.value("ok", true) == false);
    } else if (const auto* run = std::get_if<BridgeRequest::ToolRun>(&action)) {
        checkToolRun(*run, method);
    } else if (const auto* open = std::get_if<BridgeRequest::OpenExternal>(&action)) {
        require(method == "openExternal");
        // The reply is built with the recording workspace, so every URL the bridge opens is
        // checked there.
        const Json reply = BridgeHandler::openExternalReply(workspace, open->url);
        require(reply.is_object() && reply["ok"].is_boolean());
    } else {
        require(method == "setLocale");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    // Parsing does not throw. Bytes that are not JSON become a JSON string of the raw input, which
    // has no method, so decoding still runs on them.
    Json body = Json::parse(input, nullptr, false);
    if (body.is_discarded()) body = Json(std::string(input));
    for (bool local : {true, false}) checkDecoding(body, local);

    ScriptMessage message;
    message.name = BridgeHandler::kMessageName;
    message.body = body;
    message.isMainFrame = true;
    // With no newline, the whole input serves as the frame URL.
    message.requestURL = std::string(input.substr(0, input.find('\n')));
    const auto frame = Url::parse(*message.requestURL);
    // The origin is set only when the URL parses. A missing host becomes "" and a missing port 0.
    if (frame) message.securityOrigin = SecurityOrigin{frame->scheme, frame->host.value_or(""), frame->port.value_or(0)};
    for (const char* engine : {"http://localhost:9700", "https://[::1]:8443", "https://engine.example"}) {
        // A sender trusted for an engine must have a parsed frame URL, and the same message from a
        // subframe must not be trusted. The main-frame flag is restored before the next engine is
        // tried.
        if (!BridgeHandler::isTrustedSender(message, engine)) continue;
        require(frame.has_value());
        message.isMainFrame = false;
        require(!BridgeHandler::isTrustedSender(message, engine));
        message.isMainFrame = true;
    }
    return 0;
}
