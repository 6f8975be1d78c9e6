#include "bridge/BrowserBridgeScript.h"

#include "base/Strings.h"

namespace pellora {

namespace {

// The handler and the intrinsics the bridge needs are looked up once, at document start,
// so a page that later replaces globals cannot redirect its requests. The document id
// proves to the native side which page instance asks; it never leaves this closure except
// as the frozen bridge's property and in each request.
constexpr const char* kHead = R"JS((function () {
  'use strict';
  var pending = new Map();
  var bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  var documentId = '';
  for (var i = 0; i < bytes.length; i++) documentId += (bytes[i] < 16 ? '0' : '') + bytes[i].toString(16);
  var handler = null;
  try {
    handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.pelloraBrowser;
  } catch (e) {
    handler = null;
  }
  if (!handler || typeof handler.postMessage !== 'function') return;
  var post = handler.postMessage.bind(handler);
  var assign = Object.assign, freeze = Object.freeze, defineProperty = Object.defineProperty;
  var setTimer = setTimeout, clearTimer = clearTimeout;
  var PromiseCtor = Promise, toNumber = Number, isFiniteNumber = isFinite, min = Math.min, max = Math.max;

  defineProperty(window, '__pelloraBrowserNativeResolve', {
    value: function (requestId, response) {
      var entry = pending.get(requestId);
      if (!entry) return;
      pending.delete(requestId);
      entry(response);
    },
    writable: false,
    configurable: false
  });

  function timeoutOf(request) {
    var value = toNumber(request ? request.timeoutMs : undefined);
    if (!isFiniteNumber(value)) return 5000;
    return min(60000, max(1000, value));
  }

  var bridge = {
    protocolVersion: @PROTOCOL@,
    platform: '@PLATFORM@',
    windowId: "@WINDOW@",
    documentId: documentId,
    kind: 'native',
    request: function (request) {
      return new PromiseCtor(function (resolve) {
        var requestId = request ? request.requestId : undefined;
        var entry = null;
        var timer = setTimer(function () {
          if (pending.get(requestId) === entry) pending.delete(requestId);
          resolve({ ok: false, error: 'bridge_timeout' });
        }, timeoutOf(request));
        entry = function (response) {
          clearTimer(timer);
          resolve(response);
        };
        pending.set(requestId, entry);
        try {
          var sent = post(assign({}, request, { documentId: documentId }));
          if (sent && typeof sent.catch === 'function') sent.catch(function () {});
        } catch (e) {}
      });
    }
  };
  freeze(bridge);
  defineProperty(window, '__PELLORA_BROWSER__', { value: bridge, writable: false, configurable: false });
})();
)JS";

void replaceAll(std::string& text, const std::string& marker, const std::string& value) {
    for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, at + value.size()))
        text.replace(at, marker.size(), value);
}

}  // namespace

UserScript BrowserBridgeScript::make(const std::string& windowID) {
    std::string source = kHead;
    // The window id goes in last, so markers inside it are never replaced.
    replaceAll(source, "@PROTOCOL@", std::to_string(kProtocolVersion));
    replaceAll(source, "@PLATFORM@", kPlatform);
    replaceAll(source, "@WINDOW@", escapedForDoubleQuotes(windowID));
    return UserScript{std::move(source), true, std::nullopt};
}

}  // namespace pellora
