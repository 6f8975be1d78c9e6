"""The main menu end to end: its titles in English, then in German once the Engine page
sets its language (without a restart), the compact window shortcut, and the clipboard keys
inside an Engine page's text field (never taken by the menu bar)."""

import subprocess

from harness import Atspi, _walk, focus_x_window, page_probe, type_keys, wait_until, x_windows

ENGLISH = ["Pellora", "File", "Edit", "View", "Window"]
GERMAN = ["Pellora", "Ablage", "Bearbeiten", "Darstellung", "Fenster"]
TITLE = "Pellora - This Computer"


def menu_bar_titles(app):
    """The names of the top-level menus of the first menu bar in the application's windows."""
    bars = []

    def visit(element):
        if element.get_role() == Atspi.Role.MENU_BAR:
            bars.append([element.get_child_at_index(i).get_name() for i in range(element.get_child_count())])
            return False
        return not bars

    for window in app.windows():
        if window and not bars:
            _walk(window, visit)
    return bars[0] if bars else None


def item_names(app, menu_title):
    """The names of the items of the top-level menu `menu_title`."""
    found = []

    def visit(element):
        if element.get_role() == Atspi.Role.MENU and element.get_name() == menu_title:
            for i in range(element.get_child_count()):
                found.append(element.get_child_at_index(i).get_name())
            return False
        return not found

    for window in app.windows():
        if window and not found:
            _walk(window, visit)
    return found


def engine_window(app):
    """The application's Engine window, as an X window id."""
    windows = x_windows(app, lambda title: title == TITLE)
    assert windows, "no Engine window"
    return windows[0]


def press(app, keys):
    """Types `keys` into the application's Engine window through the X server (XTEST)."""
    type_keys(engine_window(app), keys)


def click_into_page(app):
    """Clicks the middle of the Engine window, as a person does before typing into its page."""
    window = engine_window(app)
    focus_x_window(window)
    subprocess.run(["xdotool", "mousemove", "--window", window, "--sync", "400", "300", "click", "1"],
                   check=True, timeout=10)


def report_with(engine, key):
    found = [r for r in engine.reports() if key in r]
    return found[-1] if found else None


def test_the_menu_bar_follows_the_pages_language_without_a_restart(engine, launch):
    engine.start()
    app = launch()
    wait_until(lambda: menu_bar_titles(app) == ENGLISH, timeout=60, what="the menu bar in English")
    assert [n for n in item_names(app, "Edit") if n] == ["Undo", "Redo", "Cut", "Copy", "Paste", "Select All"]
    wait_until(lambda: TITLE in app.window_titles() and app.web_document_showing(), timeout=60,
               what="the Engine page")
    # The page sets its language when it loads again: Ctrl+R reloads it.
    engine.set_switches(page_probe=page_probe("PelloraApp.setLanguage('de');"))
    press(app, "ctrl+r")
    wait_until(lambda: menu_bar_titles(app) == GERMAN, timeout=60, what="the menu bar in German")
    assert [n for n in item_names(app, "Ablage") if n][:2] == ["Neues Fenster", "Kompaktes Fenster"]
    assert app.process.poll() is None


def test_ctrl_shift_n_opens_the_compact_window(engine, launch):
    engine.start()
    app = launch()
    wait_until(lambda: TITLE in app.window_titles() and app.web_document_showing(), timeout=60,
               what="the Engine page")
    before = len(app.windows())
    press(app, "ctrl+shift+n")
    wait_until(lambda: len(app.windows()) == before + 1, timeout=30, what="the compact window")
    wait_until(lambda: any(r["path"].endswith("compact-chat") for r in engine.requests()),
               timeout=30, what="the compact page's request")


def test_ctrl_c_and_ctrl_v_work_in_an_engine_page_text_field(engine, launch):
    engine.start()
    engine.set_switches(page_probe=page_probe(r"""
  var a = document.createElement('input'), b = document.createElement('input');
  a.value = 'copied by the keyboard';
  document.body.prepend(a, b);
  document.addEventListener('copy', function () { setTimeout(function () { b.focus(); report({ copied: true }); }, 0); });
  b.addEventListener('input', function () { report({ pasted: b.value }); });
  // A person clicks into the page first; the click selects the first field's text.
  document.addEventListener('mouseup', function () {
    a.focus();
    a.select();
    report({ ready: document.activeElement === a });
  });
  report({ loaded: true });
"""))
    app = launch()
    wait_until(lambda: report_with(engine, "loaded"), timeout=60, what="the Engine page")
    # The page can run its script before its window shows; a click before that meets nothing.
    wait_until(lambda: TITLE in app.window_titles() and app.web_document_showing(), timeout=60,
               what="the Engine page on screen")
    click_into_page(app)
    assert wait_until(lambda: report_with(engine, "ready"), timeout=30, what="the text field")["ready"]
    press(app, "ctrl+c")
    wait_until(lambda: report_with(engine, "copied"), timeout=30, what="the copy event")
    press(app, "ctrl+v")
    pasted = wait_until(lambda: report_with(engine, "pasted"), timeout=30, what="the paste")
    assert pasted["pasted"] == "copied by the keyboard"
