"""The page bridge end to end: what the Engine page sees of the desktop application, a
grant that runs the real Engine tool, a forged message from an iframe, the page's language
driving the application's texts, and a remote window's smaller bridge.

The page is looked at from inside through the reference Engine's probe: a script the test
hands to the Engine, which pages run and which reports back over HTTP."""

import json
import plistlib
import urllib.request
import uuid

from harness import Atspi, Engine, _walk, page_probe, wait_until

# Reports the page's bridge object (or its absence), then runs ACTION. In an iframe it
# forges a message to the page bridge instead.
PROBE = page_probe(r"""
  function failed(label) { return function (e) { var d = {}; d[label] = String(e && e.message); report(d); }; }
  var top = window.top === window;
  var shell = window.__PELLORA_SHELL__;
  var facts = { where: top ? 'top' : 'frame', hasShell: !!shell };
  if (shell) {
    var descriptor = Object.getOwnPropertyDescriptor(window, '__PELLORA_SHELL__');
    facts.platform = shell.platform;
    facts.version = shell.version;
    facts.connectionMode = shell.connectionMode;
    facts.windowMode = shell.windowMode;
    facts.capabilities = Array.prototype.slice.call(shell.capabilities);
    facts.frozen = Object.isFrozen(shell) && Object.isFrozen(shell.capabilities);
    facts.writable = descriptor.writable;
    facts.configurable = descriptor.configurable;
  }
  report(facts).then(function () {
    if (!top) {
      window.webkit.messageHandlers.pelloraShell.postMessage({ method: 'setLocale', args: { locale: 'fr' } })
        .then(function (r) { report({ forged: r }); }, failed('forgedError'));
      return;
    }
    ACTION
  });
""")


def probe(action=""):
    return PROBE.replace("ACTION", action)


def report_with(engine, key):
    found = [r for r in engine.reports() if key in r]
    return found[-1] if found else None


def top_facts(engine):
    return next((r for r in engine.reports() if r.get("where") == "top"), None)


def page_element(app, role, name):
    """The first showing element of the Engine page with `role` and `name`."""
    found = []

    def visit(element):
        if not found and element.get_role() == role and element.get_name() == name \
                and element.get_state_set().contains(Atspi.StateType.SHOWING):
            found.append(element)
        return not found

    for window in app.windows():
        if window:
            _walk(window, visit)
    return found[0] if found else None


def stored_defaults(app):
    path = app.home / ".config" / "pellora" / "com.pellora.shell.plist"
    try:
        with open(path, "rb") as f:
            return plistlib.load(f)
    except (OSError, plistlib.InvalidFileException):
        return {}


def test_local_page_sees_its_capabilities_and_a_grant_runs_the_tool(engine, launch):
    engine.start()
    engine.set_switches(page_probe=probe(
        "shell.localDesktopGrant('e2e desk').then(function (r) { report({ grant: r }); }, failed('grantError'));"))
    app = launch()
    facts = wait_until(lambda: top_facts(engine), timeout=60, what="the page's report")
    assert facts["platform"] == "linux"
    assert facts["connectionMode"] == "local" and facts["windowMode"] == "standard"
    assert facts["capabilities"] == ["version", "localDesktopGrant", "authorizeLocalFolders",
                                     "requestResetToken", "openExternal"]
    assert facts["frozen"] and not facts["writable"] and not facts["configurable"]
    assert facts["version"] and facts["version"] != "0.0.0"
    grant = wait_until(lambda: report_with(engine, "grant") or report_with(engine, "grantError"),
                       timeout=60, what="the grant")
    assert grant.get("grant", {}).get("ok") is True, grant
    assert grant["grant"]["grant"]["name"] == "e2e desk"
    with urllib.request.urlopen(f"{engine.url}/api/pellora/system/info", timeout=5) as r:
        assert json.load(r)["grants"]["desktop"] == 1
    wait_until(lambda: "Running inside Pellora." in app.page_texts(), timeout=30,
               what="the Desktop panel saying where it runs")

    # A person asks for a grant from the Desktop panel and sees the tool's answer there.
    button = wait_until(lambda: page_element(app, Atspi.Role.PUSH_BUTTON, "Grant desktop access"),
                        timeout=30, what="the panel's grant button")
    button.do_action(0)
    wait_until(lambda: any('"ok": true' in t and '"grant"' in t for t in app.page_texts()), timeout=60,
               what="the grant's answer in the panel")
    wait_until(lambda: any("2 desktop" in t for t in app.page_texts()), timeout=30,
               what="the panel's grant count")


def test_an_iframe_gets_no_bridge_and_its_forged_message_is_refused(engine, launch):
    engine.start()
    engine.set_switches(page_probe=probe(
        "var frame = document.createElement('iframe'); frame.src = '/__pellora_test/frame';"
        " document.body.appendChild(frame);"))
    app = launch()
    frame = wait_until(lambda: next((r for r in engine.reports() if r.get("where") == "frame"), None),
                       timeout=60, what="the iframe's report")
    assert frame["hasShell"] is False
    assert top_facts(engine)["hasShell"] is True
    forged = wait_until(lambda: report_with(engine, "forgedError") or report_with(engine, "forged"),
                        timeout=30, what="the forged message's answer")
    assert forged == {"forgedError": "bridge: untrusted origin"}
    assert stored_defaults(app).get("pellora.desktop.locale") != "fr"


def test_the_pages_language_becomes_the_desktop_language(engine, launch, workdir):
    engine.start()
    engine.set_switches(page_probe=probe("PelloraApp.setLanguage('de');"))
    app = launch()
    wait_until(lambda: "Pellora - Dieser Computer" in app.window_titles(), timeout=60,
               what="the window title in German")
    assert stored_defaults(app).get("pellora.desktop.locale") == "de"
    app.close()

    # The language outlives the page: when the Engine cannot start, the recovery view
    # speaks German (its title names the failed start, or the lost connection).
    engine.stop()
    (engine.dir / "run").mkdir(exist_ok=True)
    (engine.dir / "run" / "test-switches.json").write_text(json.dumps({"start_mode": "fail"}))
    again = launch()
    titles = ("Pellora konnte nicht gestartet werden", "Vorübergehend keine Verbindung zu Pellora")
    texts = wait_until(lambda: (lambda shown: shown if "Erneut versuchen" in shown else None)(again.showing_texts()),
                       timeout=60, what="the recovery view's retry button in German")
    assert any(title in texts for title in titles), texts
    assert "Retry" not in texts


def test_a_remote_window_offers_only_version_and_open_external(engine, workdir, launch):
    remote = Engine(workdir / "remote")
    try:
        remote.start()
        remote.set_switches(page_probe=probe(
            "window.webkit.messageHandlers.pelloraShell.postMessage({ method: 'localDesktopGrant' })"
            ".then(function (r) { report({ grant: r }); }, failed('grantError'));"
            " shell.openExternal('mailto:someone@example.org').then(function (r) { report({ mail: r }); },"
            " failed('mailError'));"))
        connection = str(uuid.uuid4()).upper()
        store = {"connections": [{"id": connection, "name": "Lab", "origin": f"http://127.0.0.1:{remote.port}"}],
                 "defaultID": connection, "selectedID": connection}
        preferences = workdir / "home" / ".config" / "pellora"
        preferences.mkdir(parents=True, exist_ok=True)
        with open(preferences / "com.pellora.shell.plist", "wb") as f:
            plistlib.dump({"pellora.engineConnections.v1": json.dumps(store).encode()}, f)
        launch()
        facts = wait_until(lambda: top_facts(remote), timeout=60, what="the remote page's report")
        assert facts["connectionMode"] == "remote"
        assert facts["capabilities"] == ["version", "openExternal"]
        grant = wait_until(lambda: report_with(remote, "grantError") or report_with(remote, "grant"),
                           timeout=30, what="the refused grant")
        assert grant == {"grantError": "bridge: local Engine only"}
        mail = wait_until(lambda: report_with(remote, "mail") or report_with(remote, "mailError"),
                          timeout=30, what="the refused mail link")
        assert mail == {"mail": {"ok": False, "error": "unsupported_scheme"}}
    finally:
        remote.stop()
