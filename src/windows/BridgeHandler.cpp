/*
 * Handles script messages from the Engine's page in a web view. install attaches a weakly held
 * handler, and provide registers the window factories. receive checks the sender and decodes the
 * body with BridgeRequest. It then answers at once, changes the locale, opens an external link
 * after gesture and rate checks, or spawns a coroutine that runs the Engine's command-line tool
 * and replies with its JSON output.
 */
#include "windows/BridgeHandler.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "base/Log.h"
#include "base/Strings.h"
#include "base/Url.h"
#include "bridge/FrameOrigin.h"
#include "engine/EngineError.h"
#include "engine/EngineManager.h"
#include "platform/UserDefaults.h"
#include "texts/DesktopLanguage.h"
#include "windows/DesktopBridgeScript.h"
#include "windows/OriginRules.h"

namespace pellora {

namespace {

Json failure() { return Json{{"ok", false}}; }

Json failure(const std::string& error) { return Json{{"ok", false}, {"error", error}}; }

bool hasBlankOrControl(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        // Space, the C0 controls and DEL are refused; bytes from 0x80 up, as in UTF-8 text, pass.
        return byte <= 0x20 || byte == 0x7F;
    });
}

// The tool's standard output when it is a JSON object.
std::optional<Json> outputObject(const std::string& output) {
    // The non-throwing parse yields a discarded value for invalid text, so bad output gives absent
    // instead of an exception.
    Json value = Json::parse(output, nullptr, false);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    return value;
}

}  // namespace

BridgeHandler::BridgeHandler(std::shared_ptr<EngineManager> engineManagerValue, std::string engineURLValue,
                             bool localValue, Workspace& workspace)
    : engineManager(std::move(engineManagerValue)),
      engineURL(std::move(engineURLValue)),
      local(localValue),
      workspace_(workspace),
      localeChanges_([](const std::string& locale) { setDesktopLocale(locale, UserDefaults::standard()); }) {}

std::shared_ptr<BridgeHandler> BridgeHandler::install(WebView& webView, const PageBridgeRequest& request,
                                                      Workspace& workspace) {
    auto manager = request.engineManager.lock();
    // With no Engine manager there is no bridge: the window gets nullptr and no message handler is
    // added.
    if (!manager) return nullptr;
    auto handler = std::make_shared<BridgeHandler>(std::move(manager), request.engineURL, request.local, workspace);
    webView.addScriptMessageHandlerWithReply(
        kMessageName, std::nullopt,
        [weak = std::weak_ptr<BridgeHandler>(handler)](const ScriptMessage& message, ScriptReply reply) {
            if (auto strong = weak.lock()) {
                strong->receive(message, std::move(reply));
            } else {
                reply(std::nullopt, std::string(BridgeRequest::kUntrustedOrigin));
            }
        });
    return handler;
}

void BridgeHandler::provide(WindowBridges& bridges, const BundleInfo& bundle, Workspace& workspace) {
    bridges.pageBridgeScript = [&bundle](const PageBridgeRequest& request) {
        return DesktopBridgeScript::make(bundle, request);
    };
    bridges.makePageBridge = [&workspace](WebView& webView,
                                          const PageBridgeRequest& request) -> std::shared_ptr<PageBridge> {
        return install(webView, request, workspace);
    };
}

bool BridgeHandler::isTrustedSender(const ScriptMessage& message, const std::string& engineURL) {
    // All three must hold: an origin matching the Engine URL, the main frame, and a request URL of
    // the same origin, so a same-origin iframe is still refused.
    if (!frameOriginMatches(message.securityOrigin, engineURL)) return false;
    if (!message.isMainFrame) return false;
    return message.requestURL && sameOrigin(*message.requestURL, engineURL);
}

void BridgeHandler::receive(const ScriptMessage& message, ScriptReply reply) {
    // A handler marked not valid refuses everything with the same error as a foreign sender.
    if (!valid || message.name != kMessageName || !isTrustedSender(message, engineURL)) {
        reply(std::nullopt, std::string(BridgeRequest::kUntrustedOrigin));
        return;
    }
    auto action = BridgeRequest::decode(message.body, local);
    if (auto* rejection = std::get_if<BridgeRequest::Rejection>(&action)) {
        reply(std::nullopt, rejection->message);
    } else if (auto* answer = std::get_if<BridgeRequest::Answer>(&action)) {
        reply(answer->reply, std::nullopt);
    } else if (auto* setLocale = std::get_if<BridgeRequest::SetLocale>(&action)) {
        reply(Json{{"ok", localeChanges_.request(setLocale->locale)}}, std::nullopt);
    } else if (auto* open = std::get_if<BridgeRequest::OpenExternal>(&action)) {
        reply(openExternalFromPage(open->url, message.userActivation), std::nullopt);
    } else if (auto* run = std::get_if<BridgeRequest::ToolRun>(&action)) {
        if (run->tool == BridgeRequest::Tool::requestResetToken) {
            // shared_from_this keeps the handler alive while the tool runs, even if the web view
            // drops it.
            spawn(runResetTokenTool(shared_from_this(), std::move(run->arguments), std::move(reply)));
        } else {
            spawn(runGrantTool(shared_from_this(), std::move(run->arguments), std::move(reply)));
        }
    }
}

// A link the window refuses is held to the same rule as the page's own request: a script
// clicking links in a loop opens nothing.
void BridgeHandler::openExternal(const std::string& url, bool userGesture) { openExternalFromPage(url, userGesture); }

namespace {

// The open-external rule's address checks: absent when `text` may be opened, else the error.
std::optional<std::string> externalAddressError(const std::string& text) {
    auto url = Url::parse(text);
    if (!url || hasBlankOrControl(text)) return "invalid_url";
    const std::string scheme = asciiLowercase(url->scheme);
    if (scheme != "http" && scheme != "https") return "unsupported_scheme";
    if (!url->host) return "invalid_url";
    return std::nullopt;
}

}  // namespace

Json BridgeHandler::openExternalReply(Workspace& workspace, const std::string& text) {
    if (auto error = externalAddressError(text)) return failure(*error);
    // There is no gesture or rate check here; openExternalFromPage applies those before calling
    // it.
    return workspace.openURL(text) ? Json{{"ok", true}} : failure("open_failed");
}

Json BridgeHandler::openExternalFromPage(const std::string& url, bool userActivation) {
    if (auto error = externalAddressError(url)) return failure(*error);
    // Address errors are reported before the gesture check, so the page sees the specific reason.
    if (!userActivation) {
        logLine("[shell] openExternal refused: no user gesture in the page");
        return failure("open_failed");
    }
    const Duration now = EventLoop::main().uptime();
    if (lastExternalOpen_ && now - *lastExternalOpen_ < kExternalOpenInterval) {
        logLine("[shell] openExternal refused: more than one link a second");
        return failure("open_failed");
    }
    // Only attempts that pass every check move the stamp, including ones whose open then fails.
    lastExternalOpen_ = now;
    return openExternalReply(workspace_, url);
}

// A grant whose window went away while the tool ran is not handed to the next page.
Task<void> BridgeHandler::runGrantTool(std::shared_ptr<BridgeHandler> self, std::vector<std::string> arguments,
                                       ScriptReply reply) {
    // valid is checked before the tool starts and again on its output, so a grant is dropped if
    // the handler was invalidated meanwhile.
    if (!self->valid) {
        reply(std::nullopt, std::string(BridgeRequest::kExpired));
        co_return;
    }
    std::optional<LifecycleProcess::Output> output;
    try {
        auto run = self->engineManager->runCLI(std::move(arguments));
        output = co_await std::move(run);
    } catch (const std::exception&) {
        // Any std::exception from the run collapses to the bare {"ok": false} reply.
        output.reset();
    }
    std::optional<Json> object = output && self->valid ? outputObject(output->stdout) : std::nullopt;
    reply(object.value_or(failure()), std::nullopt);
}

Task<void> BridgeHandler::runResetTokenTool(std::shared_ptr<BridgeHandler> self, std::vector<std::string> arguments,
                                            ScriptReply reply) {
    if (!self->valid) {
        reply(std::nullopt, std::string(BridgeRequest::kExpired));
        co_return;
    }
    std::optional<LifecycleProcess::Output> output;
    std::string error;
    try {
        auto run = self->engineManager->runCLI(std::move(arguments));
        output = co_await std::move(run);
    } catch (const EngineError& failed) {
        // For a tool failure the page gets the tool's own trimmed output; other Engine errors give
        // their localized description.
        error = failed.kind() == EngineError::Case::cliFailed ? std::string(trimmedWhitespace(failed.output()))
                                                              : failed.localizedDescription();
    } catch (const std::exception& failed) {
        error = describeError(failed);
    }
    if (!output) {
        reply(failure(error), std::nullopt);
        co_return;
    }
    Json value;
    try {
        // Unlike the grant tool, this parse throws on invalid text, and the parser's message is
        // sent to the page.
        value = Json::parse(output->stdout);
    } catch (const Json::exception& parseError) {
        reply(failure(parseError.what()), std::nullopt);
        co_return;
    }
    // Valid JSON that is not an object, such as an array, becomes bad_cli_output.
    reply(value.is_object() ? value : failure("bad_cli_output"), std::nullopt);
}

}  // namespace pellora
