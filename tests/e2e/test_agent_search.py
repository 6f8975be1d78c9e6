"""The Agents panel's web search end to end. Where the desktop offers agent search, a person
searches the Engine's offline corpus and sees its results, and stops a search that hangs;
where it does not, the panel says so and offers no search box.

The panel is watched from inside through the reference Engine's probe; the person's part is
played through the accessibility tree."""

import subprocess

from harness import Atspi, element, focus_x_window, page_probe, wait_for_report, wait_until, x_windows
from test_connections import press

PROBE = page_probe(r"""
  function snapshot() {
    var panel = document.querySelector('[data-panel="agents"]');
    if (!panel) return null;
    var form = panel.querySelector('.agent-search');
    return {
      offered: capability,
      formShown: !form.hidden,
      unavailableShown: !panel.querySelector('.agent-search-unavailable').hidden,
      note: panel.querySelector('.agent-search-note').textContent,
      running: panel.querySelector('.agent-search-note').getAttribute('data-running') === 'true',
      results: Array.prototype.map.call(panel.querySelectorAll('.agent-search-result strong'), function (n) {
        return n.textContent;
      })
    };
  }
  var capability = null;
  var reportSoon = reportChanges('search', snapshot);
  // What the desktop itself says about agent search, asked the way the panel asks.
  var bridge = window.__PELLORA_BROWSER__;
  bridge.request({ protocolVersion: bridge.protocolVersion, windowId: bridge.windowId, requestId: 'probe_caps',
                   command: 'browser.getCapabilities' }).then(function (r) {
    capability = !!(r && r.ok && r.data && r.data.agentSearchAvailable === true);
    reportSoon();
  });
""")


def search_panel(engine, condition, what, timeout=30):
    """Waits for the agent search box to meet `condition` and answers its report."""
    return wait_for_report(engine, "search", condition, what, timeout)


def named(app, role, name):
    return wait_until(lambda: element(app, role, name, on_screen=False), timeout=30, what=repr(name))


def search_for(app, query):
    """Types `query` into the search box from the keyboard (a web page's fields take no text
    through the accessibility tree) and presses Search. The box sits below the fold: it is
    scrolled into view and clicked, as a person would, so the keys reach the page's web view
    (focusing it through the accessibility tree alone leaves the window's key focus elsewhere)."""
    entry = named(app, Atspi.Role.ENTRY, "Search query")
    window = wait_until(lambda: x_windows(app, lambda title: title.startswith("Pellora - ")), what="the Engine window")
    focus_x_window(window[0])
    entry.scroll_to(Atspi.ScrollType.ANYWHERE)
    box = wait_until(lambda: (lambda b: b if 0 <= b.y and b.y + b.height <= 900 else None)(
        entry.get_extents(Atspi.CoordType.SCREEN)), timeout=10, what="the search box in view")
    subprocess.run(["xdotool", "mousemove", str(box.x + box.width // 2), str(box.y + box.height // 2), "click", "1"],
                   check=True, timeout=10)
    wait_until(lambda: entry.get_state_set().contains(Atspi.StateType.FOCUSED), timeout=10, what="the search box focused")
    subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+a", "BackSpace"], check=True, timeout=10)
    subprocess.run(["xdotool", "type", "--delay", "20", query], check=True, timeout=30)
    press(named(app, Atspi.Role.PUSH_BUTTON, "Search"))


def test_the_agents_panel_searches_where_the_desktop_offers_it_and_says_so_where_not(engine, launch):
    engine.start()
    engine.set_switches(page_probe=PROBE)
    app = launch()
    settled = search_panel(engine, lambda s: s["offered"] is not None and (s["formShown"] or s["unavailableShown"]),
                           "the search box or the word that there is none", timeout=90)
    if not settled["offered"]:
        assert settled["unavailableShown"] and not settled["formShown"], settled
        assert element(app, Atspi.Role.ENTRY, "Search query", on_screen=False) is None
        return

    assert settled["formShown"] and not settled["unavailableShown"], settled
    search_for(app, "sourdough starter")
    found = search_panel(engine, lambda s: s["results"] and not s["running"], "the search's results", timeout=60)
    assert found["results"][0] == "Sourdough starter basics", found
    assert found["note"] == f"{len(found['results'])} results for “sourdough starter”.", found

    engine.set_switches(page_probe=PROBE, search_mode="hang")
    search_for(app, "tides")
    search_panel(engine, lambda s: s["running"], "the hanging search running")
    press(named(app, Atspi.Role.PUSH_BUTTON, "Stop"))
    stopped = search_panel(engine, lambda s: not s["running"] and s["note"] == "You stopped the search.",
                           "the stopped search", timeout=30)
    assert stopped["results"] == [], stopped
