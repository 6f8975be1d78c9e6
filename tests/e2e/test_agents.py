"""An agent at work in the native browser, watched and controlled through the Engine page's
Agents panel as a person would: the browser opens the Engine's agent test site (another
origin than the Engine page), a person starts the agent and grants it control with a real
click, the agent fills in, selects, clicks, scrolls, presses a key, opens a popup and takes
a screenshot, and once the person stops it, every agent command is refused.

The panel is watched from inside through the reference Engine's probe, which reports what
the panel shows (its state line, each step with its answer, the screenshot, the popups and
where its buttons are) whenever that changes."""

import subprocess

from harness import Atspi, _walk, element, page_probe, wait_for_report, wait_until

SCREEN_HEIGHT = 900  # scripts/e2e's virtual screen

PROBE = page_probe(r"""
  function centre(node) {
    if (!node || node.hidden || node.disabled) return null;
    var r = node.getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  }
  function button(panel, text) {
    return Array.prototype.filter.call(panel.querySelectorAll('button'), function (b) {
      return b.textContent === text;
    })[0];
  }
  function attributes(panel, selector, names) {
    return Array.prototype.map.call(panel.querySelectorAll(selector), function (node) {
      var out = {};
      names.forEach(function (name) { out[name] = node.getAttribute('data-' + name); });
      return out;
    });
  }
  function snapshot() {
    var panel = document.querySelector('[data-panel="agents"]');
    if (!panel) return null;
    var tab = panel.querySelector('.agent-tab');
    var image = panel.querySelector('.agent-screenshot');
    return {
      tabUrl: tab.getAttribute('data-url'),
      loading: tab.getAttribute('data-loading') === 'true',
      state: panel.querySelector('.agent-state').getAttribute('data-state'),
      phase: panel.querySelector('.agent-note').getAttribute('data-phase'),
      note: panel.querySelector('.agent-note').textContent,
      steps: attributes(panel, '[data-command]', ['phase', 'command', 'outcome']),
      popups: attributes(panel, '.agent-popups li', ['tab-id', 'outcome', 'state']),
      screenshotWidth: !image.hidden && image.complete ? image.naturalWidth : 0,
      pageText: panel.querySelector('.agent-page-text').textContent,
      buttons: {
        start: centre(button(panel, 'Start agent')),
        grant: centre(button(panel, 'Grant')),
        stop: centre(button(panel, 'Stop agent')),
        retry: centre(button(panel, 'Try the ended grant again')),
      },
      scrollY: window.scrollY,
      viewHeight: window.innerHeight,
    };
  }
  var reportSoon = reportChanges('agents', snapshot);
  document.addEventListener('load', reportSoon, true);  // the screenshot decoded
  // Bring the browser's viewport to the top of the window: the Agents panel then shows
  // below it, with the tab the agent works in still in view.
  var scrolled = false;
  window.addEventListener('pellora:browser-event', function (e) {
    if (scrolled || e.detail.type !== 'browser.ready') return;
    scrolled = true;
    document.querySelector('.browser-viewport').scrollIntoView({ block: 'start' });
    setTimeout(reportSoon, 500);
  });
""")

PAGE_COMMANDS = {"browser.agentObserve", "browser.agentScreenshot", "browser.agentClick", "browser.agentClickAt",
                 "browser.agentScroll", "browser.agentPressKey", "browser.agentSelect", "browser.agentUpload",
                 "browser.agentFill"}


def panel(engine, condition, what, timeout=30):
    """Waits for the Agents panel to meet `condition` and answers its report."""
    return wait_for_report(engine, "agents", condition, what, timeout)


BUTTON_NAMES = {"start": "Start agent", "grant": "Grant", "stop": "Stop agent", "retry": "Try the ended grant again"}


def press(app, engine, name):
    """Clicks the panel's button `name` with the pointer, once the panel shows it inside the
    window (the page scrolls the panel into view after the tab is ready). The spot is where
    the page's own accessibility tree puts the button on screen: the page's layout, which
    the click is tested against, whatever the page last reported."""
    panel(engine, lambda s: s["buttons"][name] and 0 < s["buttons"][name]["y"] < s["viewHeight"],
          f"the {name} button in view")
    window = wait_until(lambda: app.document_extents("Pellora"), what="the Engine page on screen")

    def on_screen():
        button = element(app, Atspi.Role.PUSH_BUTTON, BUTTON_NAMES[name], on_screen=False)
        if button is None:
            return None
        box = button.get_extents(Atspi.CoordType.SCREEN)
        inside = box.width > 0 and box.y >= 0 and box.y + box.height <= SCREEN_HEIGHT and box.x >= window[0]
        return box if inside else None

    box = wait_until(on_screen, timeout=10, what=f"the {name} button on screen")
    x, y = box.x + box.width // 2, box.y + box.height // 2
    subprocess.run(["/usr/bin/xdotool", "mousemove", str(x), str(y), "click", "1"], check=True)


def site_texts(app, title):
    """The texts (field values included) of the web document titled `title`: the test
    site's page in the tab, not the Engine page."""
    texts = []

    def visit(element):
        if "Text" in element.get_interfaces():
            text = Atspi.Text.get_text(element, 0, -1)
            if text:
                texts.append(text)
        return True

    for document in app._web_documents():
        if document.get_name() == title:
            _walk(document, visit)
    return texts


def run_steps(shown, phase="run"):
    return [(s["command"], s["outcome"]) for s in shown["steps"] if s["phase"] == phase]


def test_an_agent_works_in_a_tab_under_a_grant_until_a_person_stops_it(engine, launch):
    engine.start()
    site = f"http://127.0.0.1:{engine.port}/agent-test/"
    engine.set_switches(page_probe=PROBE, browser_home=site)
    app = launch()

    ready = panel(engine, lambda s: s["tabUrl"] == site and not s["loading"] and s["buttons"]["start"],
                  "the test site in the browser's current tab", timeout=90)
    assert ready["state"] == "ordinary"
    press(app, engine, "start")
    panel(engine, lambda s: s["state"] == "pending" and s["buttons"]["grant"], "the agent's request with a Grant button")
    press(app, engine, "grant")

    finished = panel(engine, lambda s: s["phase"] == "finished" and s["screenshotWidth"] > 0
                     and any(p["state"] == "authorized" for p in s["popups"]),
                     "the agent's script run to its end, with its screenshot and popup", timeout=120)
    steps = run_steps(finished)
    assert all(outcome == "ok" for _, outcome in steps), steps
    commands = [command for command, _ in steps]
    for command in ("browser.agentObserve", "browser.agentFill", "browser.agentSelect", "browser.agentClick",
                    "browser.agentScroll", "browser.agentPressKey", "browser.agentScreenshot"):
        assert command in commands, steps
    # Every action acted on a fresh observation.
    actions = [i for i, c in enumerate(commands) if c not in ("browser.agentObserve", "browser.agentScreenshot")]
    assert all(commands[i - 1] == "browser.agentObserve" for i in actions), commands
    assert finished["state"] == "authorized"
    assert [p["outcome"] for p in finished["popups"]] == ["adopted"], finished["popups"]
    # The form was sent with what the agent filled in and selected: the site wrote it into
    # its page, which the agent's last observation read, and the field holds the text.
    assert "Ada Lovelace" in finished["pageText"] and "green" in finished["pageText"], finished["pageText"]
    wait_until(lambda: "Ada Lovelace" in site_texts(app, "Agent test site"), timeout=30,
               what="the filled-in name in the test site's field")

    press(app, engine, "stop")
    panel(engine, lambda s: s["state"] == "ordinary" and s["buttons"]["retry"]
          and all(p["state"] == "ordinary" for p in s["popups"]),
          "control ended in the tab and its popup")
    press(app, engine, "retry")
    refused = panel(engine, lambda s: len(run_steps(s, "after-stop")) == len(PAGE_COMMANDS),
                    "every agent command tried after the stop", timeout=60)
    after = run_steps(refused, "after-stop")
    assert {command for command, _ in after} == PAGE_COMMANDS
    assert all(outcome == "agent_control_not_authorized" for _, outcome in after), after
