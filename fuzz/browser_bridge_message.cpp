// Browser-bridge messages from arbitrary bytes: the frame-origin check, the body's size,
// nesting and request checks and the surface-lease rules never crash, and whatever they
// let through satisfies every rule they stand for; the request handed on to the controller
// holds exactly the accepted body. The first line of the input is the sending frame's
// origin ("protocol host port"), the rest the message body as the page's JSON text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "base/Strings.h"
#include "bridge/BrowserBridgeMessage.h"
#include "bridge/BrowserSurfaceLeaseState.h"
#include "bridge/FrameOrigin.h"

using namespace pellora;

namespace {

constexpr const char* kWindow = "mac_0000";

void require(bool condition) {
    if (!condition) __builtin_trap();
}

bool isIdText(const std::string& text, std::size_t minLength, std::size_t maxLength) {
    return text.size() >= minLength && text.size() <= maxLength && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                      c == '-';
           });
}

void checkOrigin(std::string_view line) {
    std::istringstream fields{std::string(line)};
    SecurityOrigin origin;
    fields >> origin.protocol >> origin.host >> origin.port;
    for (const char* allowed : {"https://engine.test", "http://localhost:9700", "http://[::1]:8080"}) {
        if (!frameOriginMatches(origin, allowed)) continue;
        const std::string protocol = asciiLowercase(origin.protocol);
        require(protocol == "https" || protocol == "http");
        require(std::string_view(allowed).rfind(protocol + "://", 0) == 0);
    }
}

void checkLeases(const BrowserBridgeMessage& message) {
    static BrowserSurfaceLeaseState leases;
    const auto tabId = message.stringField("tabId"), surfaceId = message.stringField("surfaceId");
    const auto before = leases.leasesByTab;
    const bool admitted = leases.admit(message.command, tabId, surfaceId);
    const std::string& command = message.command;
    if (command == "browser.updateBounds" || command == "browser.setVisible" || command == "browser.activateTab" ||
        command == "browser.unmount") {
        if (admitted) require(tabId && surfaceId && before.count(*tabId) && before.at(*tabId) == *surfaceId);
        if (!admitted) require(leases.leasesByTab == before);
    } else if (command == "browser.mount") {
        require(leases.leasesByTab == before);  // recorded only once the controller mounted
        if (admitted) require(tabId && !tabId->empty() && surfaceId && !surfaceId->empty());
        if (admitted) leases.record(*tabId, *surfaceId);
    } else {
        require(admitted);
    }
    if (leases.leasesByTab.size() > 1000) leases.takeAll();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto newline = input.find('\n');
    checkOrigin(input.substr(0, newline));
    const std::string_view rest = newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
    auto message = BrowserBridgeMessage::parse(rest, kWindow);
    if (!message) return 0;
    require(rest.size() <= BrowserBridgeMessage::kMaxBodyBytes);
    const FastJson& body = message->body;
    require(body.is_object() && body["protocolVersion"] == 1 && body["windowId"] == kWindow);
    require(FastJson::parse(message->request().dump()) == body);
    require(isIdText(message->documentId, 16, 128));
    require(isIdText(message->requestId, 1, 200));
    require(message->command.rfind("browser.", 0) == 0 && utf16Length(message->command) <= 80);
    checkLeases(*message);
    return 0;
}
