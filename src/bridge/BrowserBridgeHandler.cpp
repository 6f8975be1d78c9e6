/*
 * Takes in the page's bridge messages and accepts only those from the main frame of the allowed
 * origin. It binds to one document whose id is proven by evaluating it in the page, then routes
 * each request to the native controller or answers agent search, stop and signing itself. Every
 * answer carries the Binding it was dispatched under and is dropped once a reset has changed the
 * generation or the document. A reset hides the surfaces, bumps the generation and unmounts every
 * leased tab. invalidate stops the search and shuts the controller down.
 */
#include "bridge/BrowserBridgeHandler.h"

#include <utility>

#include "base/Uuid.h"
#include "bridge/AgentSearchRequest.h"
#include "bridge/AgentSearchRuntime.h"
#include "bridge/BrowserWorkerSigning.h"
#include "bridge/FrameOrigin.h"
#include "browser/BrowserResponse.h"
#include "browser/BrowserRuntime.h"

namespace pellora {

namespace {

// Evaluated in the page; its string result must equal a message's documentId before the bridge
// binds to that document.
constexpr const char* kDocumentIdProbe = "window.__PELLORA_BROWSER__ && window.__PELLORA_BROWSER__.documentId";
// Script bodies for callAsyncJavaScript; requestId, response, eventName and event arrive as its
// named arguments.
constexpr const char* kResolveBody = "window.__pelloraBrowserNativeResolve(requestId, response);";
constexpr const char* kDispatchEventBody = "window.dispatchEvent(new CustomEvent(eventName, { detail: event }));";

// Commands the bridge answers itself instead of the controller.
bool isBridgeCommand(const std::string& command) {
    return command == "browser.agentSearch" || command == "browser.agentSearchStop" ||
           command == "browser.agentSign";
}

// Missing or non-object args become an empty object, so the validators see missing fields and
// refuse.
Json argsOf(const Json& request) {
    auto args = request.find("args");
    return args != request.end() && args->is_object() ? *args : Json::object();
}

}  // namespace

// webViewValue is copied into webView by the initializer list before the constructor body moves it
// into the event callback.
BrowserBridgeHandler::BrowserBridgeHandler(std::weak_ptr<WebView> webViewValue,
                                           std::shared_ptr<BrowserSurfaceHost> hostView,
                                           const BrowserBridgeRequest& request, std::string profilesRootValue,
                                           Environment environment)
    : webView(webViewValue),
      windowID(request.browserWindowID),
      allowedOrigin(request.engineURL),
      connectionID(request.connectionID),
      localEngineDirectory(request.installDir),
      profilesRoot(std::move(profilesRootValue)),
      environment_(std::move(environment)),
      hostView_(std::move(hostView)) {
    // Events go to whatever web view is still there; they never keep it alive.
    controller = std::make_unique<PelloraBrowserNativeController>(
        ControllerImpl::Environment{environment_.runtime, environment_.workspace}, hostView_, profilesRoot, windowID,
        [box = std::move(webViewValue)](const Json& event) { deliverEvent(box, event); });
}

// Destruction runs invalidate, so a running search is terminated and the controller is shut down.
BrowserBridgeHandler::~BrowserBridgeHandler() { invalidate(); }

std::shared_ptr<BrowserBridgeHandler> BrowserBridgeHandler::install(const std::shared_ptr<WebView>& webView,
                                                                    std::shared_ptr<BrowserSurfaceHost> hostView,
                                                                    const BrowserBridgeRequest& request,
                                                                    Environment environment) {
    // Agent search profiles are placed under the runtime's root cache path, the same root the
    // controller receives.
    auto profilesRoot = environment.runtime.rootCachePath().string();
    auto handler = std::make_shared<BrowserBridgeHandler>(webView, std::move(hostView), request,
                                                          std::move(profilesRoot), std::move(environment));
    webView->addScriptMessageTextHandler(
        kMessageName, std::nullopt, [weak = std::weak_ptr<BrowserBridgeHandler>(handler)](const ScriptMessage& message) {
            if (auto strong = weak.lock()) strong->receive(message);
        });
    return handler;
}

// --- Messages --------------------------------------------------------------------------------

bool BrowserBridgeHandler::accepts(const ScriptMessage& message) const {
    return valid && message.name == kMessageName && message.isMainFrame &&
           frameOriginMatches(message.securityOrigin, allowedOrigin);
}

// Who sent the message is checked before its body is parsed, so a frame of another
// origin cannot make the bridge parse anything.
void BrowserBridgeHandler::receive(const ScriptMessage& message) {
    if (!accepts(message)) return;
    auto request = BrowserBridgeMessage::parse(message.bodyJSON, windowID);
    // Messages that do not parse, and any that arrive after the web view is gone, are dropped
    // without an answer.
    if (!request || webView.expired()) return;
    // Once the bridge is bound, only messages that carry the bound document id are served; the
    // rest are dropped silently.
    if (documentState.documentID) {
        if (*documentState.documentID != request->documentId) return;
        dispatch(std::move(*request), Binding{documentState.generation, *documentState.documentID});
        return;
    }
    bindThenDispatch(std::move(*request));
}

// The bridge belongs to the first page instance that proves, by evaluation in the page,
// the document id its messages carry; a frame that only copies the id cannot prove it.
void BrowserBridgeHandler::bindThenDispatch(BrowserBridgeMessage message) {
    auto view = webView.lock();
    // At most kMaxBindingsInFlight probes run at once; unbound messages past that limit are
    // dropped, not queued.
    if (!view || bindingsInFlight_ >= kMaxBindingsInFlight) return;
    ++bindingsInFlight_;
    // The generation when the probe is sent; a reset before the reply comes makes the reply void.
    const std::uint64_t generation = documentState.generation;
    view->evaluateJavaScript(kDocumentIdProbe, [weak = weak_from_this(), generation,
                                                message = std::move(message)](ScriptResult result) mutable {
        auto self = weak.lock();
        if (!self) return;
        // The slot is released before any check, so a refused probe does not keep holding it.
        --self->bindingsInFlight_;
        if (!self->valid || !result.value || !result.value->is_string()) return;
        if (result.value->get<std::string>() != message.documentId) return;
        if (self->documentState.generation != generation) return;
        auto& state = self->documentState;
        // Another probe may have bound a different id in the meantime; the first proven id wins
        // and later ones are refused.
        if (state.documentID && *state.documentID != message.documentId) return;
        state.documentID = message.documentId;
        self->dispatch(std::move(message), Binding{generation, *state.documentID});
    });
}

// A binding stays good only while the handler is valid and no reset has bumped the generation or
// cleared or changed the document id.
bool BrowserBridgeHandler::stillBound(const Binding& binding) const {
    return valid && documentState.generation == binding.generation && documentState.documentID &&
           *documentState.documentID == binding.documentID;
}

void BrowserBridgeHandler::dispatch(BrowserBridgeMessage message, const Binding& binding) {
    if (!stillBound(binding)) return;
    // When the leases refuse the command's tabId and surfaceId, the page gets stale_surface and
    // the controller never sees the command.
    if (!surfaceLeases.admit(message.command, message.stringField("tabId"), message.stringField("surfaceId"))) {
        answer(message, browserFailure("stale_surface"), binding);
        return;
    }
    Json request = message.request();
    // Rewritten before routing, so both the controller and the bridge's own commands see the
    // scoped profile.
    request["args"] = scopedArgs(request);
    route(message, std::move(request), binding);
}

// A remote Engine's tabs live in profiles of their own, so two Engines never share cookies.
Json BrowserBridgeHandler::scopedArgs(Json& request) const {
    auto given = request.find("args");
    Json args = given != request.end() && given->is_object() ? std::move(*given) : Json::object();
    auto named = args.find("profileScope");
    // A missing or non-string scope becomes "anonymous". With a connection ID, "work" becomes
    // "remote:<canonical id>:work", and the raw ID is used when canonicalUuid gives nothing.
    std::string scope = named != args.end() && named->is_string() ? named->get<std::string>() : "anonymous";
    if (connectionID) scope = "remote:" + canonicalUuid(*connectionID).value_or(*connectionID) + ":" + scope;
    args["profileScope"] = scope;
    return args;
}

void BrowserBridgeHandler::route(const BrowserBridgeMessage& message, Json request, const Binding& binding) {
    if (isBridgeCommand(message.command)) {
        answerItself(message, request, binding);
        return;
    }
    // The reply callback holds the handler weakly, and answer checks the binding again.
    controller->handleRequest(request, [weak = weak_from_this(), message, binding](const Json& response) {
        auto self = weak.lock();
        if (!self) return;
        self->recordMount(message, response, binding);
        self->answer(message, response, binding);
    });
}

// A tab's lease goes to a surface only once the controller has mounted the tab there: a
// refused mount must leave nothing that the page's reset would have to take back.
void BrowserBridgeHandler::recordMount(const BrowserBridgeMessage& message, const Json& response,
                                       const Binding& binding) {
    if (message.command != "browser.mount" || !stillBound(binding)) return;
    auto ok = response.find("ok");
    // Anything other than a literal true ok, including a missing ok, records nothing.
    if (ok == response.end() || *ok != true) return;
    surfaceLeases.record(*message.stringField("tabId"), *message.stringField("surfaceId"));
}

void BrowserBridgeHandler::answer(const BrowserBridgeMessage& message, Json response, const Binding& binding) {
    if (!stillBound(binding)) return;
    auto view = webView.lock();
    if (!view) return;
    // agentSearchAvailable is located again for each request, so it follows the installation's
    // current files.
    if (message.command == "browser.getCapabilities" && response.contains("data") && response["data"].is_object()) {
        response["data"]["agentSearchAvailable"] = AgentSearchRuntime::locate(localEngineDirectory).has_value();
    }
    deliverResponse(*view, message.requestId, response);
}

void BrowserBridgeHandler::deliverResponse(WebView& view, const std::string& requestId, const Json& response) {
    view.callAsyncJavaScript(kResolveBody, Json{{"requestId", requestId}, {"response", response}}, std::nullopt,
                             nullptr);
}

// Static, because the controller's callback holds only the weak web view and not the handler.
void BrowserBridgeHandler::deliverEvent(const std::weak_ptr<WebView>& box, const Json& event) {
    if (auto view = box.lock()) {
        view->callAsyncJavaScript(kDispatchEventBody, Json{{"eventName", kEventName}, {"event", event}},
                                  std::nullopt, nullptr);
    }
}

// --- Commands the bridge answers itself ------------------------------------------------------

void BrowserBridgeHandler::answerItself(const BrowserBridgeMessage& message, const Json& request,
                                        const Binding& binding) {
    if (message.command == "browser.agentSearch") {
        // args come from the scoped request, so profileScope already carries any remote prefix.
        startAgentSearch(message, argsOf(request), binding);
    } else if (message.command == "browser.agentSearchStop") {
        // Stop is answered with success at once, even when no search runs.
        stopAgentSearch();
        answer(message, browserSuccess(), binding);
    } else {
        // The only remaining bridge command is browser.agentSign, signed for the origin allowed at
        // this moment.
        answer(message, signForBrowserWorker(allowedOrigin, argsOf(request), environment_.applicationSupport),
               binding);
    }
}

// One search per window: the tool runs in the installation with a data directory of the
// profile scope's own, and only the window's current search may answer.
void BrowserBridgeHandler::startAgentSearch(const BrowserBridgeMessage& message, const Json& args,
                                            const Binding& binding) {
    const auto runtime = AgentSearchRuntime::locate(localEngineDirectory);
    const auto search = AgentSearchRequest::accept(args);
    // A missing runtime, a search already running in this window, and bad arguments all answer
    // invalid_search_request.
    if (!runtime || agentSearchProcess || !search) {
        answer(message, browserFailure("invalid_search_request"), binding);
        return;
    }
    const LaunchSpec spec =
        runtime->launchSpec(environment_.processEnvironment(), search->profileDirectory(profilesRoot));
    auto finished = [weak = weak_from_this(), message, binding](AgentSearchProcess& process, Json response) {
        auto self = weak.lock();
        // Only the search this handler still holds may answer; it is released before the answer
        // goes out, so a new search can start.
        if (!self || self->agentSearchProcess.get() != &process) return;
        self->agentSearchProcess.reset();
        self->answer(message, std::move(response), binding);
    };
    try {
        agentSearchProcess = AgentSearchProcess::launch(environment_.launcher, spec, std::move(finished));
        // begin may finish at once, so agentSearchProcess must already be set when it is called.
        agentSearchProcess->begin(environment_.searchQueue, search->toolInput());
    } catch (const std::exception&) {
        // A failed launch or begin clears the search, so another can start.
        agentSearchProcess.reset();
        answer(message, browserFailure("agent_search_unavailable"), binding);
    }
}

// The search then answers the page that started it with "agent_search_failed".
void BrowserBridgeHandler::stopAgentSearch() {
    if (agentSearchProcess) agentSearchProcess->terminate();
}

// --- Window operations ---------------------------------------------------------------------

void BrowserBridgeHandler::sendToController(const std::string& command, const std::string& tabId,
                                            const std::string& surfaceId) {
    Json request{{"command", command}};
    // Empty IDs are left out of the request instead of being sent as empty strings; the
    // controller's reply is ignored.
    if (!tabId.empty()) request["tabId"] = tabId;
    if (!surfaceId.empty()) request["surfaceId"] = surfaceId;
    controller->handleRequest(request, [](const Json&) {});
}

void BrowserBridgeHandler::resetDocumentState() {
    if (!controller) return;
    controller->setAllSurfacesVisible(false);
    // Bumping the generation voids every binding and probe of the old document.
    ++documentState.generation;
    documentState.documentID.reset();
    // Each tab leased to a surface is unmounted from it through the controller.
    for (const auto& [tabId, surfaceId] : surfaceLeases.takeAll()) sendToController("browser.unmount", tabId, surfaceId);
}

void BrowserBridgeHandler::setAllowedOrigin(const std::string& origin) {
    // The controller receives browser.agentReset before the origin changes.
    if (controller) sendToController("browser.agentReset", "", "");
    allowedOrigin = origin;
}

void BrowserBridgeHandler::setAllSurfacesVisible(bool visible) {
    if (controller) controller->setAllSurfacesVisible(visible);
}

void BrowserBridgeHandler::invalidate() {
    // Cleared first, so any callback that arrives during shutdown fails its binding check.
    valid = false;
    webView.reset();
    stopAgentSearch();
    // With the strong reference gone, the search's completion finds nothing to answer.
    agentSearchProcess.reset();
    if (controller) controller->shutdown();
}

}  // namespace pellora
