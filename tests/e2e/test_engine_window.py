"""The Engine window end to end: adoption of a running Engine, recovery and its retries,
and pages that must never be accepted."""

import json
import time

import pytest

from harness import screenshot, wait_until

RECOVERY_TITLE = "Temporarily unable to connect to Pellora"
START_FAILURE_TITLE = "Couldn't start Pellora"
CONNECTING_HEADING = "Starting Pellora"


def shows(app, text):
    return any(text in t for t in app.showing_texts())


def engine_page_accepted(app):
    texts = app.showing_texts()
    return bool(texts) and not any(RECOVERY_TITLE in t or START_FAILURE_TITLE in t for t in texts) \
        and any("Pellora - This Computer" == t for t in app.window_titles()) \
        and app.web_document_showing()


def write_switches(engine, **switches):
    (engine.dir / "run").mkdir(exist_ok=True)
    (engine.dir / "run" / "test-switches.json").write_text(json.dumps(switches))


def test_running_engine_is_adopted_and_its_page_shown(engine, launch, workdir):
    engine.start()
    app = launch()
    wait_until(lambda: engine_page_accepted(app), timeout=60, what="the Engine page")
    screenshot(workdir.parent / "pellora-e2e-engine-page.png")
    navigations = [r for r in engine.requests() if r["path"] == "/"]
    assert navigations and all(r["desktop_navigation"] == "1" for r in navigations)


def test_engine_down_shows_recovery_and_recovers_by_itself(engine, launch):
    write_switches(engine, start_mode="fail")
    app = launch()
    # A start that fails says so in the recovery view, with the tool's reason.
    wait_until(lambda: shows(app, START_FAILURE_TITLE), timeout=60, what="the start failure's recovery view")
    assert shows(app, "start failed (test switch start_mode=fail)")
    assert shows(app, "Retry")
    write_switches(engine)
    engine.start()
    wait_until(lambda: engine_page_accepted(app), timeout=60, what="automatic recovery")


@pytest.mark.parametrize("switches", [
    {"page_status": 503},
    {"page_recovery_header": True},
    {"page_recovery_marker": True},
    {"page_client_marker": False},
])
def test_failing_or_marked_pages_are_never_accepted(engine, launch, switches):
    engine.start()
    engine.set_switches(**switches)
    app = launch()
    wait_until(lambda: shows(app, RECOVERY_TITLE), timeout=60, what="the recovery view")
    # Through the automatic retries (4 s, then 8 s) the window shows either the recovery view
    # or, while a retry loads, its connecting form — never the page.
    # An accepted page stays; the tree only flickers while the view is rebuilt, so a few
    # samples in a row without either form mean the page got through.
    deadline = time.monotonic() + 14
    misses = 0
    while time.monotonic() < deadline:
        refused = shows(app, RECOVERY_TITLE) or shows(app, CONNECTING_HEADING)
        misses = 0 if refused else misses + 1
        assert misses < 4, app.showing_texts()
        time.sleep(0.2)
    assert sum(1 for r in engine.requests() if r["path"] == "/") >= 2, "the page load was retried"


def test_splash_shows_the_startup_phase_while_the_engine_starts(engine, launch, workdir):
    write_switches(engine, start_mode="hang")
    app = launch()
    # The heading comes from the snapshot the application pushed into the page.
    wait_until(lambda: "Starting Pellora" in app.document_texts(), timeout=60, what="the splash heading")
    time.sleep(2)  # let the page finish its entrance before the picture
    screenshot(workdir.parent / "pellora-e2e-splash.png")
    assert not shows(app, RECOVERY_TITLE)


def test_a_page_that_never_answers_ends_in_the_recovery_view(engine, launch):
    engine.start()
    engine.set_switches(page_hang=True)
    app = launch()
    # The 30-second navigation limit ends the load; the window stays responsive meanwhile.
    wait_until(lambda: shows(app, RECOVERY_TITLE), timeout=75, what="the recovery view after the time limit")
    assert "Pellora - This Computer" in app.window_titles()
