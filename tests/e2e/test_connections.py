"""Switching a window between Engines through the connections panel, driven like a person
would: the title bar's connection button, the panel's controls by their accessibility
identifiers, the confirmation sheet, and a second reference Engine as the remote one."""

import subprocess

import pytest

from harness import Atspi, Engine, _walk, screenshot, type_keys, wait_until, x_windows

PANEL_TITLE = "Engine connections"
THIS_COMPUTER = "This Computer"
AMBER = (0.99, 0.94, 0.82)


def find(app, predicate):
    """The first element of the application's windows that satisfies `predicate`."""
    found = []

    def visit(element):
        if found:
            return False
        try:
            if predicate(element):
                found.append(element)
                return False
        except Exception:
            return True
        return element.get_role() != Atspi.Role.DOCUMENT_WEB

    for window in app.windows():
        if window:
            _walk(window, visit)
    return found[0] if found else None


def by_id(app, identifier):
    return find(app, lambda e: e.get_accessible_id() == identifier)


def showing(element):
    return element is not None and element.get_state_set().contains(Atspi.StateType.SHOWING)


def wait_for_id(app, identifier, timeout=30):
    return wait_until(lambda: (lambda e: e if showing(e) else None)(by_id(app, identifier)),
                      timeout=timeout, what=identifier)


def press(element):
    element.do_action(0)


def type_into(element, text):
    element.set_text_contents(text)


def window_titled(app, title):
    return next((w for w in app.windows() if w and w.get_name() == title), None)


def press_button_named(app, name, timeout=30):
    button = wait_until(lambda: find(app, lambda e: e.get_role() == Atspi.Role.PUSH_BUTTON
                                     and e.get_name() == name and showing(e)),
                        timeout=timeout, what=f"button {name!r}")
    press(button)


def open_panel(app):
    press_button_named(app, PANEL_TITLE)
    wait_until(lambda: showing(window_titled(app, PANEL_TITLE)), what="the connections panel")


def confirm_switch(app):
    wait_until(lambda: find(app, lambda e: e.get_role() == Atspi.Role.PUSH_BUTTON and e.get_name() == "Switch"
                            and showing(e)), what="the confirmation sheet")
    press_button_named(app, "Switch")


def feedback_text(app):
    label = by_id(app, "connection-feedback")
    return label.get_name() if label else None


def title_bar_colour(app, title, workdir):
    """The colour of the title bar of the window titled `title`, read from a screenshot."""
    window = window_titled(app, title)
    extents = window.get_extents(Atspi.CoordType.SCREEN)
    # A quarter of the way across and well below the frame's edge: title bar, not its
    # border, shadow or title text.
    x, y = extents.x + extents.width // 4, extents.y + 24
    shot = workdir / "titlebar.png"
    screenshot(shot)
    out = subprocess.run(["convert", str(shot), "-crop", f"1x1+{x}+{y}", "-depth", "8", "txt:-"],
                         capture_output=True, text=True, check=True).stdout
    rgb = out.splitlines()[-1].split("(")[1].split(")")[0].split(",")[:3]
    return tuple(float(v) / 255 for v in rgb)


@pytest.fixture
def remote_engine(workdir):
    root = workdir / "remote"
    root.mkdir()
    engine = Engine(root)
    engine.start()
    yield engine
    engine.stop()


def page_of(app, title):
    return any(t == title for t in app.window_titles()) and app.web_document_showing()


def test_switch_a_window_to_a_remote_engine_and_back(engine, remote_engine, launch, workdir):
    engine.start()
    app = launch()
    wait_until(lambda: page_of(app, f"Pellora - {THIS_COMPUTER}"), timeout=60, what="the local Engine page")

    open_panel(app)
    press(wait_for_id(app, "connection-add"))
    type_into(wait_for_id(app, "connection-name"), "Lab")
    address = wait_for_id(app, "connection-address")
    type_into(address, remote_engine.url)
    wait_for_id(app, "connection-insecure-warning")  # an http:// address warns at once
    screenshot(workdir.parent / "pellora-e2e-connection-editor.png")
    by_id(app, "connection-color").select_child(2)  # amber
    press(wait_for_id(app, "connection-submit"))
    confirm_switch(app)

    wait_until(lambda: page_of(app, "Pellora - Lab"), timeout=60, what="the remote Engine page")
    assert any(r["path"] == "/api/pellora/desktop/handshake" for r in remote_engine.requests())
    assert any(r["path"] == "/" for r in remote_engine.requests())
    wait_until(lambda: not showing(window_titled(app, PANEL_TITLE)), what="the panel to go")
    colour = title_bar_colour(app, "Pellora - Lab", workdir)
    assert all(abs(a - b) < 0.03 for a, b in zip(colour, AMBER)), colour

    # The same address again is refused with the duplicate error.
    open_panel(app)
    press(wait_for_id(app, "connection-add"))
    type_into(wait_for_id(app, "connection-address"), remote_engine.url + "/")
    press(wait_for_id(app, "connection-submit"))
    wait_until(lambda: feedback_text(app) == "This address is already saved. Select it from the connection list.",
               what="the duplicate error")
    press(wait_for_id(app, "connection-cancel"))  # back to the list

    screenshot(workdir.parent / "pellora-e2e-connection-list.png")
    press(wait_for_id(app, "connection-row-0"))
    confirm_switch(app)
    wait_until(lambda: page_of(app, f"Pellora - {THIS_COMPUTER}"), timeout=60, what="the local Engine again")


def press_escape_in_the_sheet(app):
    """Escape from the keyboard in the sheet: the application's one window without a title."""
    untitled = x_windows(app, lambda title: not title)
    assert len(untitled) == 1, untitled
    type_keys(untitled[0], "Escape")


def test_escape_on_switch_engine_keeps_the_current_engine(engine, remote_engine, launch):
    engine.start()
    app = launch()
    wait_until(lambda: page_of(app, f"Pellora - {THIS_COMPUTER}"), timeout=60, what="the local Engine page")

    open_panel(app)
    press(wait_for_id(app, "connection-add"))
    type_into(wait_for_id(app, "connection-name"), "Lab")
    type_into(wait_for_id(app, "connection-address"), remote_engine.url)
    press(wait_for_id(app, "connection-submit"))
    sheet = wait_until(lambda: find(app, lambda e: e.get_role() == Atspi.Role.ALERT and e.get_name() == "Switch Engine?"
                                    and showing(e)), what="the Switch Engine? sheet")
    assert sheet is not None
    press_escape_in_the_sheet(app)

    # The sheet is gone, nothing is said to be connecting, and the window keeps its Engine.
    wait_until(lambda: find(app, lambda e: e.get_name() == "Switch Engine?" and showing(e)) is None,
               what="the sheet to close")
    wait_until(lambda: feedback_text(app) == "", what="the feedback line to clear")
    assert showing(window_titled(app, "Add remote Engine"))  # still in the editor, usable again
    assert page_of(app, f"Pellora - {THIS_COMPUTER}")
    assert not any(r["path"] == "/" for r in remote_engine.requests())
