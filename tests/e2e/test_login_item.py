"""Open at Login from the status menu: the toggle writes and removes the XDG autostart
entry for the running bundle, and its check mark follows the file, also when the file
changes behind the application's back."""

import shlex

from harness import APP, wait_until
from test_engine_window import engine_page_accepted
from test_running import click_menu, menu_items, watcher  # noqa: F401 (a fixture)


def login_check_mark(service):
    states = [properties.get("toggle-state") for _, properties in menu_items(service)
              if properties.get("label") == "Open at Login"]
    assert len(states) == 1, states
    return states[0]


def test_open_at_login_writes_and_removes_the_autostart_entry(engine, launch, watcher):  # noqa: F811
    engine.start()
    app = launch()
    wait_until(lambda: engine_page_accepted(app), timeout=60, what="the Engine page")
    service, _ = watcher.next_registration()
    entry = app.home / ".config" / "autostart" / "com.pellora.shell.desktop"
    assert login_check_mark(service) == 0

    click_menu(service, "Open at Login")
    wait_until(entry.exists, timeout=10, what="the autostart entry")
    written = entry.read_text()
    exec_line = next(line for line in written.splitlines() if line.startswith("Exec="))
    assert shlex.split(exec_line[len("Exec="):])[0] == str(APP.resolve())
    assert login_check_mark(service) == 1

    click_menu(service, "Open at Login")
    wait_until(lambda: not entry.exists(), timeout=10, what="the autostart entry removed")
    assert login_check_mark(service) == 0

    # Changed behind the application's back: the check mark reads the file each time.
    entry.write_text(written)
    assert login_check_mark(service) == 1
    entry.write_text(written.replace("X-GNOME-Autostart-enabled=true", "X-GNOME-Autostart-enabled=false"))
    assert login_check_mark(service) == 0
    entry.unlink()
    assert login_check_mark(service) == 0
    assert not (app.home / "Library").exists()
