/*
 * Builds the desktop bridge user script by filling a fixed JavaScript template with the window's
 * facts. The script stops at once unless it runs in the top frame on the Engine's origin. It then
 * unregisters the Engine origin's /sw.js worker and publishes a frozen, non-writable
 * window.__PELLORA_SHELL__. That object's methods post to the pelloraShell handler, and the grant,
 * folder and reset-token methods appear only when LOCAL is true. After that, the script posts
 * setLocale each time the root element's lang attribute takes a new, non-empty value.
 */
#include "windows/DesktopBridgeScript.h"

#include <map>
#include <string_view>

#include "base/Json.h"
#include "base/Strings.h"

namespace pellora {

namespace {

// One immediately invoked function; @ENGINE@, @VERSION@, @PLATFORM@, @CONNECTION@, @WINDOW@
// and @LOCAL@ are filled in. The handler is looked up once, at document start, so a page
// that later replaces window.webkit cannot redirect the bridge.
constexpr const char* kTemplate = R"JS((function () {
  'use strict';
  var engine = @ENGINE@;
  try {
    if (window.top !== window) return;
    if (location.origin !== new URL(engine[0]).origin) return;
  } catch (e) {
    return;
  }

  try {
    var container = navigator.serviceWorker;
    if (container && typeof container.getRegistrations === 'function') {
      var workerURL = new URL('/sw.js', location.origin).href;
      container.getRegistrations().then(function (registrations) {
        registrations.forEach(function (registration) {
          var worker = registration.active || registration.waiting || registration.installing;
          if (worker && worker.scriptURL === workerURL) {
            registration.unregister().catch(function () {});
          }
        });
      }).catch(function () {});
    }
  } catch (e) {}

  var bridge = {
    platform: "@PLATFORM@",
    version: "@VERSION@",
    connectionMode: "@CONNECTION@",
    windowMode: "@WINDOW@"
  };
  var capabilities = ['version'];
  var handler = null;
  try {
    handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.pelloraShell;
  } catch (e) {
    handler = null;
  }
  var post = null;
  if (handler && typeof handler.postMessage === 'function') {
    post = function (message) { return handler.postMessage(message); };
    if (@LOCAL@) {
      capabilities.push('localDesktopGrant');
      bridge.localDesktopGrant = function (name) {
        return post({ method: 'localDesktopGrant', args: { name: name } });
      };
      capabilities.push('authorizeLocalFolders');
      bridge.authorizeLocalFolders = function (fingerprint) {
        return post({ method: 'authorizeLocalFolders', args: { fingerprint: fingerprint } });
      };
      capabilities.push('requestResetToken');
      bridge.requestResetToken = function (email) {
        return post({ method: 'requestResetToken', args: { email: email } });
      };
    }
    capabilities.push('openExternal');
    bridge.openExternal = function (url) {
      return post({ method: 'openExternal', args: { url: String(url) } });
    };
  }
  bridge.capabilities = Object.freeze(capabilities);
  Object.freeze(bridge);
  Object.defineProperty(window, '__PELLORA_SHELL__', { value: bridge, writable: false, configurable: false });

  if (!post) return;
  var lastLocale = null;
  function syncNativeLocale() {
    var root = document.documentElement;
    var locale = root ? root.lang : '';
    if (!locale || locale === lastLocale) return;
    lastLocale = locale;
    try {
      Promise.resolve(post({ method: 'setLocale', args: { locale: locale } })).catch(function () {});
    } catch (e) {}
  }
  function observeNativeLocale() {
    syncNativeLocale();
    if (!document.documentElement) return;
    new MutationObserver(syncNativeLocale).observe(document.documentElement, {
      attributes: true,
      attributeFilter: ['lang']
    });
  }
  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', observeNativeLocale, { once: true });
  } else {
    observeNativeLocale();
  }
})();
)JS";

// The template with every @NAME@ marker replaced in one pass, so an inserted value is
// never scanned for markers itself.
std::string filled(std::string_view text, const std::map<std::string, std::string>& values) {
    // Scans for pairs of '@'. A pair around a known key is replaced by its value. For an unknown
    // pair, the text up to the second '@' is copied and the scan resumes at that '@', so it can
    // open the next pair. For example, "a@x@ENGINE@" first copies "a@x", then replaces "@ENGINE@".
    std::string out;
    while (!text.empty()) {
        auto open = text.find('@');
        auto close = open == std::string_view::npos ? open : text.find('@', open + 1);
        // A lone '@' with no partner ends the scan, and the final append copies the rest
        // unchanged.
        if (close == std::string_view::npos) break;
        // The key is the text between the two '@' signs, for example "LOCAL" for "@LOCAL@".
        auto value = values.find(std::string(text.substr(open + 1, close - open - 1)));
        if (value == values.end()) {
            out += text.substr(0, close);
            text.remove_prefix(close);
            continue;
        }
        out += text.substr(0, open);
        out += value->second;
        text.remove_prefix(close + 1);
    }
    // Appends whatever follows the last replaced marker, or everything when the text holds no '@'.
    out += text;
    return out;
}

}  // namespace

std::string DesktopBridgeScript::productVersion(const BundleInfo& bundle) {
    if (auto version = bundle.infoString("PelloraProductVersion")) return *version;
    if (auto version = bundle.infoString("CFBundleShortVersionString")) return *version;
    return "0.0.0";
}

UserScript DesktopBridgeScript::make(const BundleInfo& bundle, const PageBridgeRequest& request) {
    // ENGINE is a one-element JSON array, so the URL reaches the script as an escaped string
    // literal that it reads as engine[0]. The replace handler swaps invalid UTF-8 instead of
    // throwing. VERSION is escaped for its double-quoted literal. PLATFORM, CONNECTION, WINDOW and
    // LOCAL come only from fixed strings.
    const std::map<std::string, std::string> values{
        {"ENGINE", Json::array({request.engineURL}).dump(-1, ' ', false, Json::error_handler_t::replace)},
        {"PLATFORM", kPlatform},
        {"VERSION", escapedForDoubleQuotes(productVersion(bundle))},
        {"CONNECTION", request.local ? "local" : "remote"},
        {"WINDOW", request.compact ? "compact" : "standard"},
        {"LOCAL", request.local ? "true" : "false"},
    };
    return UserScript{filled(kTemplate, values), true, std::nullopt};
}

}  // namespace pellora
