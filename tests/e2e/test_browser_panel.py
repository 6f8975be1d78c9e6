"""The browser panel's site services end to end: a tab's download listed with its progress
until it is complete and can be shown in its folder, a page's camera and microphone
requests asked one at a time above the tab's surface, and clearing a site's data answered
in the panel's status line.

The panel is watched from inside through the reference Engine's probe, which reports every
browser event and, whenever the panel changes, what it shows; a person's part (the save
dialog, the menu, the prompt's buttons) is played through the accessibility tree and the
pointer."""

import subprocess

from harness import Atspi, element, page_probe, wait_for_report, wait_until
from test_browser_bridge import browser_events, navigation_to, red_box
from test_connections import press
from test_downloads import save_dialog_entry

PROBE = page_probe(r"""
  function rect(node) {
    if (!node || node.hidden) return null;
    var r = node.getBoundingClientRect();
    return { x: r.left, y: r.top, width: r.width, height: r.height };
  }
  function snapshot() {
    var panel = document.querySelector('[data-panel="browser"]');
    if (!panel) return null;
    var prompt = panel.querySelector('.browser-prompt');
    var buttons = prompt ? Array.prototype.map.call(prompt.querySelectorAll('button'), function (b) {
      return { text: b.textContent, rect: rect(b) };
    }) : [];
    return {
      status: panel.querySelector('.browser-status').textContent,
      geometry: panel.querySelector('.browser-geometry').textContent,
      downloads: Array.prototype.map.call(panel.querySelectorAll('.browser-downloads li'), function (li) {
        return {
          id: li.getAttribute('data-download-id'), state: li.getAttribute('data-state'),
          progress: li.querySelector('.browser-download-progress').textContent,
          buttons: Array.prototype.map.call(li.querySelectorAll('button'), function (b) { return b.textContent; })
        };
      }),
      prompt: prompt && !prompt.hidden ? { text: prompt.textContent, rect: rect(prompt), buttons: buttons } : null,
      viewport: rect(panel.querySelector('.browser-viewport')),
      seen: seen,
      scrollY: window.scrollY
    };
  }
  var reportSoon = reportChanges('panel', snapshot);
  var ready = false;
  var seen = 0;  // events the panel had handled: its listener runs before this one
  window.addEventListener('pellora:browser-event', function (e) {
    seen += 1;
    report({ event: e.detail, seq: seen });
    reportSoon();
    if (ready || e.detail.type !== 'browser.ready') return;
    ready = true;
    document.querySelector('.browser-viewport').scrollIntoView({ block: 'center' });
    setTimeout(function () { AFTER_READY(e.detail.tabId); reportSoon(); }, 1000);
  });
""")


def probe(after_ready="function () {}"):
    return PROBE.replace("AFTER_READY", "(" + after_ready + ")")


def panel(engine, condition, what, timeout=30):
    """Waits for the browser panel to meet `condition` and answers its report."""
    return wait_for_report(engine, "panel", condition, what, timeout)


def press_named(app, roles, name, timeout=30):
    """Presses the element named `name` with one of `roles` through its accessible action."""
    roles = roles if isinstance(roles, tuple) else (roles,)
    found = lambda: next(filter(None, (element(app, role, name, on_screen=False) for role in roles)), None)
    press(wait_until(found, timeout=timeout, what=f"{name!r}"))


def test_a_tabs_download_is_listed_until_complete_and_can_be_shown_in_its_folder(engine, launch, workdir):
    engine.start()
    # The Engine serves its workspace files as attachments; a tab opening one downloads it.
    attachment = f"http://127.0.0.1:{engine.port}/api/pellora/files/download?path=Welcome.md"
    engine.set_switches(page_probe=probe(), browser_home=attachment)
    app = launch()
    entry = wait_until(lambda: save_dialog_entry(app), timeout=90, what="the save dialog of the tab's download")
    started = panel(engine, lambda s: s["downloads"], "the download in the panel")
    assert started["downloads"][0]["state"] == "in_progress", started["downloads"]
    assert started["downloads"][0]["buttons"] == ["Cancel"], started["downloads"]

    target = workdir / "saved" / "Welcome.md"
    target.parent.mkdir()
    entry.set_text_contents(str(target))
    press_named(app, Atspi.Role.PUSH_BUTTON, "Save", timeout=10)
    done = panel(engine, lambda s: s["downloads"] and s["downloads"][0]["state"] == "complete", "the download complete")
    download = done["downloads"][0]
    assert len(done["downloads"]) == 1, done["downloads"]
    assert download["buttons"] == ["Show in folder"], download
    size = target.stat().st_size
    assert size > 0 and "workspace" in target.read_text().lower()
    assert download["progress"] == f"{size} B of {size} B (100%)", download
    assert element(app, Atspi.Role.PUSH_BUTTON, "Show in folder: Welcome.md", on_screen=False) is not None
    updates = [r["event"]["data"] for r in browser_events(engine, "browser.downloadUpdated")]
    assert updates[-1]["canReveal"] is True and updates[-1]["fileName"] == "Welcome.md", updates[-1]


# Two camera and microphone requests as the desktop tells them, for the tab that is ready.
# This machine has no capture devices (and the application no mock ones), so a page's
# getUserMedia fails before anyone is asked; the requests are therefore told to the panel
# the way the bridge delivers events, and the desktop answers for their ids.
TWO_REQUESTS = r"""function (tabId) {
  [['11111111-1111-4111-8111-111111111111', true, false], ['22222222-2222-4222-8222-222222222222', true, true]]
    .forEach(function (r) {
      window.dispatchEvent(new CustomEvent('pellora:browser-event', { detail: {
        protocolVersion: 1, windowId: window.__PELLORA_BROWSER__.windowId, type: 'browser.permissionRequested',
        tabId: tabId, data: { requestId: r[0], origin: 'http://127.0.0.1:1234', camera: r[1], microphone: r[2] } } }));
    });
}"""


def click_on_page(app, shown, spot):
    document = wait_until(lambda: app.document_extents("Pellora"), what="the Engine page on screen")
    x = int(document[0] + spot["x"] + spot["width"] / 2)
    y = int(document[1] + shown["scrollY"] + spot["y"] + spot["height"] / 2)
    subprocess.run(["/usr/bin/xdotool", "mousemove", str(x), str(y), "click", "1"], check=True)
    return document


def test_camera_and_microphone_requests_are_asked_in_turn_above_the_tab(engine, launch, site, workdir):
    engine.start()
    engine.set_switches(page_probe=probe(TWO_REQUESTS), browser_home=site.url("/color/e0301e?title=Red%20site"))
    app = launch()
    wait_until(lambda: navigation_to(engine, "/color/e0301e?title=Red%20site", "Red site"), timeout=90,
               what="the red site in a tab")
    first = panel(engine, lambda s: s["prompt"] and s["geometry"].endswith(
        f"at {round(s['viewport']['x'])}, {round(s['viewport']['y'])}"),
        "the first request asked, with the surface moved below the prompt")
    assert first["prompt"]["text"].startswith("http://127.0.0.1:1234 wants to use your camera."), first["prompt"]
    assert "1 more waiting" in first["prompt"]["text"]
    prompt, viewport = first["prompt"]["rect"], first["viewport"]
    assert prompt["y"] + prompt["height"] <= viewport["y"], (prompt, viewport)
    # On screen the tab's page fills the moved viewport and leaves the prompt uncovered.
    document = wait_until(lambda: app.document_extents("Pellora"), what="the Engine page on screen")
    page = (document[0], document[1] + first["scrollY"])
    wait_until(lambda: red_box(workdir, page, viewport), timeout=30, what="the red site below the prompt")

    # A person's click on the prompt reaches the Engine page, not the tab under it.
    allow = next(b for b in first["prompt"]["buttons"] if b["text"] == "Allow once")
    click_on_page(app, first, allow["rect"])
    second = panel(engine, lambda s: s["prompt"] and "camera and microphone" in s["prompt"]["text"],
                   "the second request asked")
    assert "more waiting" not in second["prompt"]["text"]
    # The desktop knows neither request, so it says so for the one answered.
    assert second["status"] == "Could not answer http://127.0.0.1:1234: unknown_permission_request", second["status"]

    press_named(app, Atspi.Role.PUSH_BUTTON, "Block")
    panel(engine, lambda s: s["prompt"] is None, "the prompt gone once both are answered")


def test_clear_site_data_in_the_menu_answers_in_the_status_line(engine, launch, site):
    engine.start()
    engine.set_switches(page_probe=probe(), browser_home=site.url("/color/e0301e?title=Red%20site"))
    app = launch()
    shown = wait_until(lambda: navigation_to(engine, "/color/e0301e?title=Red%20site", "Red site"), timeout=90,
                       what="the red site in a tab")
    # WebKit shows a button that opens a menu as a combo box to the accessibility tree.
    press_named(app, (Atspi.Role.COMBO_BOX, Atspi.Role.PUSH_BUTTON), "Browser menu")
    press_named(app, Atspi.Role.MENU_ITEM, "Clear site data")
    origin = f"http://127.0.0.1:{site.port}"
    cleared = wait_until(lambda: browser_events(engine, "browser.profileDataCleared"), timeout=30,
                         what="browser.profileDataCleared")[0]["event"]
    assert cleared["tabId"] == shown["event"]["tabId"] and cleared["data"] == {}
    # The desktop reloads the tab after the clear; the answer stays in the status line
    # through the reload's navigation events.
    answered = panel(engine, lambda s: s["status"] == f"Cleared the site data of {origin}.",
                     "the answer in the status line")
    assert answered["status"] == f"Cleared the site data of {origin}."
    settled = wait_until(lambda: after_reload(engine), timeout=30, what="the panel after the tab reloaded")
    assert settled["status"] == f"Cleared the site data of {origin}.", settled


def after_reload(engine):
    """The panel's report once it had handled the event that ended the reload following the
    clear."""
    reports = engine.reports()
    events = [r for r in reports if "event" in r]
    cleared = next((i for i, r in enumerate(events) if r["event"]["type"] == "browser.profileDataCleared"), None)
    if cleared is None:
        return None
    later = events[cleared + 1:]
    started = next((i for i, r in enumerate(later) if r["event"].get("data", {}).get("loading")), None)
    if started is None:
        return None
    ended = next((r for r in later[started:] if r["event"]["type"] == "browser.navigationChanged"
                  and not r["event"]["data"].get("loading")), None)
    if not ended:
        return None
    snapshots = [r["panel"] for r in reports if "panel" in r and r["panel"]["seen"] >= ended["seq"]]
    return snapshots[-1] if snapshots else None
