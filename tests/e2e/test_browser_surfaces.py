"""The native surface inside the Engine window, end to end: the panel's menu cuts a hole in
the tab's surface through which the Engine page shows and takes a person's click; a tab
whose web process is killed is reported as crashed; and a popup a page opens on a click is
reported to the Engine page and never opens.

The Engine page is watched from inside through the reference Engine's probe, which reports
every browser event, where the panel's viewport and menu are, and the clicks the page
itself receives."""

import os
import signal
import subprocess
from pathlib import Path

import pytest

from harness import Screen, page_probe, wait_until
from test_browser_bridge import RED, browser_events, navigation_to

# The menu is painted in one colour of its own, text and all, so that a hole is seen to show
# the menu itself rather than merely not showing the tab.
MENU_GREEN = (0x10, 0xa0, 0x30)

PROBE = page_probe(r"""
  var paint = document.createElement('style');
  paint.textContent = '.browser-menu, .browser-menu * { background: rgb(16, 160, 48) !important; ' +
    'color: rgb(16, 160, 48) !important; border-color: rgb(16, 160, 48) !important; ' +
    'box-shadow: none !important; outline: none !important; }';
  document.documentElement.appendChild(paint);
  function rect(selector) {
    var node = document.querySelector(selector);
    if (!node || node.hidden) return null;
    var r = node.getBoundingClientRect();
    return { x: r.left, y: r.top, width: r.width, height: r.height };
  }
  document.addEventListener('mousedown', function (e) {
    var menu = document.querySelector('.browser-menu');
    report({ engineClick: { x: e.clientX, y: e.clientY, inMenu: !!(menu && menu.contains(e.target)) } });
  }, true);
  var ready = false;
  window.addEventListener('pellora:browser-event', function (e) {
    report({ event: e.detail });
    if (ready || e.detail.type !== 'browser.ready') return;
    ready = true;
    document.querySelector('.browser-viewport').scrollIntoView({ block: 'center' });
    if (OPEN_MENU) document.querySelector('[aria-label="Browser menu"]').click();
    setTimeout(function () {
      report({ layout: { viewport: rect('.browser-viewport'), menu: rect('.browser-menu'), scrollY: window.scrollY } });
    }, 1000);
  });
""")


def probe(open_menu):
    return PROBE.replace("OPEN_MENU", "true" if open_menu else "false")


def layout(engine):
    return next((r["layout"] for r in engine.reports() if "layout" in r), None)


def engine_clicks(engine):
    return [r["engineClick"] for r in engine.reports() if "engineClick" in r]


def click(x, y):
    subprocess.run(["/usr/bin/xdotool", "mousemove", str(x), str(y), "click", "1"], check=True)


def on_screen(app, engine):
    """The panel's layout once the page has settled, and where the Engine page's top-left
    corner is on screen."""
    placed = wait_until(lambda: layout(engine), timeout=30, what="the panel scrolled into view")
    document = wait_until(lambda: app.document_extents("Pellora"), what="the Engine page on screen")
    return placed, (document[0], document[1] + placed["scrollY"])


def test_an_occlusion_shows_the_engine_page_and_takes_its_click(engine, launch, site, workdir):
    engine.start()
    engine.set_switches(page_probe=probe(True), browser_home=site.url("/color/e0301e?title=Red%20site"))
    app = launch()
    wait_until(lambda: navigation_to(engine, "/color/e0301e?title=Red%20site", "Red site"),
               timeout=90, what="the red site in a tab")
    placed, page = on_screen(app, engine)
    viewport, menu = placed["viewport"], placed["menu"]
    assert menu, "the panel's menu is open"
    # The menu lies over the viewport (otherwise it cuts nothing).
    assert viewport["x"] < menu["x"] + menu["width"] / 2 < viewport["x"] + viewport["width"], (viewport, menu)
    assert viewport["y"] < menu["y"] + menu["height"] / 2 < viewport["y"] + viewport["height"], (viewport, menu)
    hole = (int(page[0] + menu["x"] + menu["width"] / 2), int(page[1] + menu["y"] + menu["height"] / 2))

    def hole_and_site():
        screen = Screen(workdir / "screen.png")
        box = screen.box_of(RED)
        if not box or box[2] < 100:
            return None
        return screen if screen.close_to(*hole, MENU_GREEN) else None

    screen = wait_until(hole_and_site, timeout=30, what=f"the Engine page's menu at {hole} over the red site")
    (workdir / "screen.png").replace(workdir.parent / "pellora-e2e-browser-occlusion.png")
    # Beside the menu, inside the viewport, the site still shows.
    beside = (int(page[0] + viewport["x"] + 10), int(page[1] + viewport["y"] + viewport["height"] - 10))
    assert screen.close_to(*beside, RED), (beside, screen.pixel(*beside))

    before = len(engine_clicks(engine))
    click(*hole)
    clicked = wait_until(lambda: engine_clicks(engine)[before:], timeout=15, what="the click in the hole")
    assert clicked[0]["inMenu"], clicked


BLUE = (0x30, 0x50, 0xc0)

# An Engine page of one colour that mounts a tab of the red site as a 400x300 surface with a
# 200x150 hole in its middle through the bridge itself, and then changes nothing: the page
# never paints again, so the hole can only show the page if the cut made it draw there.
# The page's own Browser panel opens and shows a tab of its own as it starts; showing
# another tab hides it, so the still tab is mounted once the panel's tab is in place.
STILL_PAGE = page_probe(r"""
  var cover = document.createElement('div');
  cover.style.cssText = 'position:fixed;inset:0;z-index:2147483647;background:rgb(48,80,192)';
  document.documentElement.appendChild(cover);
  var bridge = window.__PELLORA_BROWSER__;
  var n = 0;
  function request(command, fields) {
    var message = { protocolVersion: bridge.protocolVersion, windowId: bridge.windowId,
                    requestId: 'still_' + (++n), command: command };
    for (var key in fields) message[key] = fields[key];
    return bridge.request(message);
  }
  function whenPanelSettled(then) {
    var panel = window.PelloraBrowserPanel;
    var active = panel && panel.activeTab();
    if (active && panel.navigation(active)) return then();
    setTimeout(function () { whenPanelSettled(then); }, 50);
  }
  whenPanelSettled(function () { request('browser.createTab', { args: { url: SITE } }).then(function (created) {
    if (!created.ok) return report({ still: created });
    return request('browser.mount', {
      tabId: created.data.tabId, surfaceId: 'still_surface',
      args: { visible: true, bounds: { x: 100, y: 100, width: 400, height: 300 },
              occlusions: [{ x: 200, y: 175, width: 200, height: 150 }] }
    }).then(function (mounted) { report({ still: mounted }); });
  }); });
""")


def test_a_hole_shows_the_engine_pages_own_colour_when_the_page_never_repaints(engine, launch, site, workdir):
    engine.start()
    url = site.url("/color/e0301e?title=Red%20site")
    engine.set_switches(page_probe=STILL_PAGE.replace("SITE", '"' + url + '"'))
    app = launch()
    mounted = wait_until(lambda: next((r["still"] for r in engine.reports() if "still" in r), None),
                         timeout=90, what="the still page's mount")
    assert mounted["ok"], mounted
    document = wait_until(lambda: app.document_extents("Pellora"), what="the Engine page on screen")
    surface = (document[0] + 100, document[1] + 100)
    hole = (document[0] + 300, document[1] + 250)  # the centre of the 200x150 hole at (200, 175)

    def site_shown():
        screen = Screen(workdir / "screen.png")
        return screen if screen.close_to(surface[0] + 20, surface[1] + 20, RED) else None

    wait_until(site_shown, timeout=60, what="the red site in the surface")
    screen = wait_until(lambda: (lambda s: s if s.close_to(*hole, BLUE) else None)(Screen(workdir / "screen.png")),
                        timeout=10, what=f"the Engine page's own colour in the hole at {hole}")
    assert screen.close_to(surface[0] + 20, surface[1] + 20, RED), "the surface around the hole shows the site"


def web_processes_of(pid):
    """The WebKit web processes started by the application, oldest first."""
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / "stat").read_text()
            name = stat[stat.index("(") + 1:stat.rindex(")")]
            fields = stat[stat.rindex(")") + 2:].split()
        except (OSError, ValueError):
            continue
        if name.startswith("WebKitWebProces") and descends_from(int(fields[1]), pid):
            found.append((int(fields[19]), int(entry.name)))
    return [p for _, p in sorted(found)]


def descends_from(parent, pid):
    """Whether the process with parent `parent` descends from `pid`: a sandboxed web process
    is the child of the bubblewrap WebKit starts it in."""
    while parent > 1:
        if parent == pid:
            return True
        try:
            stat = Path(f"/proc/{parent}/stat").read_text()
            parent = int(stat[stat.rindex(")") + 2:].split()[1])
        except (OSError, ValueError):
            return False
    return False


def test_killing_a_tabs_web_process_reports_a_crash(engine, launch, site):
    engine.start()
    engine.set_switches(page_probe=probe(False), browser_home=site.url("/color/2050d0?title=Blue%20site"))
    app = launch()
    shown = wait_until(lambda: navigation_to(engine, "/color/2050d0?title=Blue%20site", "Blue site"),
                       timeout=90, what="the blue site in a tab")
    # The tab's page runs in the web process started last: after the Engine page's.
    processes = wait_until(lambda: web_processes_of(app.process.pid)[1:] or None, what="the tab's web process")
    os.kill(processes[-1], signal.SIGKILL)
    crash = wait_until(lambda: browser_events(engine, "browser.surfaceCrashed"), timeout=30,
                       what="browser.surfaceCrashed")[0]["event"]
    assert crash["tabId"] == shown["event"]["tabId"]
    assert crash["data"] == {"code": "renderer_terminated"}
    assert app.process.poll() is None


def test_a_popup_is_reported_and_never_opens(engine, launch, site):
    site.add("/opener", "<!doctype html><html><head><title>Opener</title><style>html, body { margin: 0; "
                        "height: 100%; background: #e0301e; }</style></head><body><script>"
                        "onmousedown = function () { window.open('/color/30a050?title=Popup'); };"
                        "</script></body></html>")
    engine.start()
    engine.set_switches(page_probe=probe(False), browser_home=site.url("/opener"))
    app = launch()
    wait_until(lambda: navigation_to(engine, "/opener", "Opener"), timeout=90, what="the opener in a tab")
    placed, page = on_screen(app, engine)
    viewport = placed["viewport"]
    windows = len(app.windows())
    click(int(page[0] + viewport["x"] + viewport["width"] / 2), int(page[1] + viewport["y"] + viewport["height"] / 2))
    popup = wait_until(lambda: browser_events(engine, "browser.popupRequested"), timeout=30,
                       what="browser.popupRequested")[0]["event"]
    assert popup["data"] == {"url": site.url("/color/30a050?title=Popup"), "userGesture": True}
    assert not engine_clicks(engine), "the click went to the tab, not the Engine page"
    assert len(app.windows()) == windows
    assert not [r for r in browser_events(engine) if "Popup" in r["event"].get("data", {}).get("title", "")]
