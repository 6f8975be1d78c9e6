/*
 * Turns the body of a trusted page message into exactly one BridgeRequest action. A body that is
 * not an object, or that has no string "method", is rejected. An absent or non-object "args" is
 * read as an empty object. The grant, folder and reset-token methods are checked for the local
 * Engine before their arguments, then build their tool arguments only from values that passed the
 * checks. Bad arguments become failure answers rather than rejections, so the page's promise
 * resolves with {"ok": false} instead of failing.
 */
#include "windows/BridgeRequest.h"

#include <algorithm>
#include <optional>

#include "texts/Graphemes.h"

namespace pellora {

namespace {

Json failure() { return Json{{"ok", false}}; }

Json failure(const std::string& error) { return Json{{"ok", false}, {"error", error}}; }

// A key holding a non-string value counts as absent, so {"locale": 5} fails just like a message
// with no locale.
std::optional<std::string> stringArgument(const Json& args, const char* key) {
    auto found = args.find(key);
    if (found == args.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

// An absent (or null) name lets the Engine choose one; anything else must be a valid name.
BridgeRequest::Action grantRequest(const Json& args) {
    std::vector<std::string> arguments{"admin", "local-desktop-grant"};
    auto name = args.find("name");
    // With no name, the tool gets only the two subcommand words, for example ["admin",
    // "local-desktop-grant"] for {"name": null}.
    if (name == args.end() || name->is_null()) return BridgeRequest::ToolRun{BridgeRequest::Tool::localDesktopGrant, arguments};
    if (!name->is_string() || !BridgeRequest::isValidGrantName(name->get<std::string>())) {
        return BridgeRequest::Answer{failure()};
    }
    // The name goes in as its own argument element, for example "Laptop" gives ["admin",
    // "local-desktop-grant", "--name", "Laptop"].
    arguments.push_back("--name");
    arguments.push_back(name->get<std::string>());
    return BridgeRequest::ToolRun{BridgeRequest::Tool::localDesktopGrant, arguments};
}

BridgeRequest::Action folderRequest(const Json& args) {
    auto fingerprint = stringArgument(args, "fingerprint");
    if (!fingerprint || !BridgeRequest::isValidFingerprint(*fingerprint)) return BridgeRequest::Answer{failure()};
    return BridgeRequest::ToolRun{BridgeRequest::Tool::authorizeLocalFolders,
                                  {"admin", "local-folder-grant", *fingerprint}};
}

BridgeRequest::Action resetTokenRequest(const Json& args) {
    auto email = stringArgument(args, "email");
    // An empty email is refused just like a missing one, with "missing_email". No other check is
    // made on the address here.
    if (!email || email->empty()) return BridgeRequest::Answer{failure("missing_email")};
    return BridgeRequest::ToolRun{BridgeRequest::Tool::requestResetToken,
                                  {"admin", "reset-token", "--new", "--email", *email, "--json"}};
}

}  // namespace

bool BridgeRequest::isValidGrantName(const std::string& name) {
    const std::size_t length = graphemeCount(name);
    return length >= 1 && length <= 100;
}

bool BridgeRequest::isValidFingerprint(const std::string& fingerprint) {
    // size() counts bytes, so every one of the 64 bytes must be a digit or a to f. An upper-case
    // "A" fails.
    return fingerprint.size() == 64 && std::all_of(fingerprint.begin(), fingerprint.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

BridgeRequest::Action BridgeRequest::decode(const Json& body, bool local) {
    if (!body.is_object()) return Rejection{kMissingMethod};
    auto method = body.find("method");
    if (method == body.end() || !method->is_string()) return Rejection{kMissingMethod};
    auto found = body.find("args");
    const Json args = found != body.end() && found->is_object() ? *found : Json::object();

    const std::string& name = method->get_ref<const std::string&>();
    // The local check comes first, so a remote window gets kLocalEngineOnly even when its
    // arguments are bad.
    if (name == "localDesktopGrant") return local ? grantRequest(args) : Action{Rejection{kLocalEngineOnly}};
    if (name == "setLocale") {
        auto locale = stringArgument(args, "locale");
        // Any string is accepted as the locale, and its form is not checked here.
        return locale ? Action{SetLocale{*locale}} : Action{Answer{failure()}};
    }
    if (name == "authorizeLocalFolders") return local ? folderRequest(args) : Action{Rejection{kLocalEngineOnly}};
    if (name == "requestResetToken") return local ? resetTokenRequest(args) : Action{Rejection{kLocalEngineOnly}};
    if (name == "openExternal") {
        auto url = stringArgument(args, "url");
        return url ? Action{OpenExternal{*url}} : Action{Answer{failure("missing_url")}};
    }
    // An unknown method resolves the promise with an error instead of rejecting it.
    return Answer{failure("unknown_method")};
}

}  // namespace pellora
