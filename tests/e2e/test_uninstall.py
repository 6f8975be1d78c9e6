"""Uninstalling end to end: a copy of the bundle in an applications folder, on a fresh home
whose Engine the application installed itself. Confirming the uninstall stops the Engine,
runs the Engine tool's own uninstall with the arguments the checkbox asks for, and hands over
to the finalizer; the application exits 0, its bundle lands in the Trash where it can be
restored, and nothing of it is left behind: no desktop entry, autostart entry, preferences
or process."""

import shutil
import subprocess
from pathlib import Path

import pytest

from harness import BUNDLE, App, Atspi, close_with_logs, element, free_port, wait_until
from test_connections import by_id, press, wait_for_id
from test_engine_install import engine_page_accepted
from test_running import click_menu, watcher  # noqa: F401  (a fixture)

UNINSTALL = "Uninstall Pellora\u2026"


def record_tool_runs(install: Path, record: Path):
    """Puts a wrapper in front of the Engine tool that writes down each run's arguments."""
    tool = install / "bin" / "pellora"
    tool.rename(tool.with_name("pellora.real"))
    tool.write_text(f'#!/bin/sh\nprintf "%s\\n" "$*" >> "{record}"\nexec "$(dirname "$0")/pellora.real" "$@"\n')
    tool.chmod(0o755)


def processes_under(path: Path):
    found = subprocess.run(["pgrep", "-f", str(path) + "/"], capture_output=True, text=True).stdout.split()
    return {int(pid) for pid in found}


@pytest.fixture
def fresh(workdir):
    """The copied bundle and the Engine the application installs into the test's home."""
    home = workdir / "home"
    install = home / "pellora"
    install.mkdir(parents=True)
    (install / ".env").write_text(f"PORT={free_port()}\n")
    bundle = workdir / "Applications" / "Pellora.app"
    shutil.copytree(BUNDLE, bundle, symlinks=True)
    yield home, install, bundle
    subprocess.run(["pkill", "-KILL", "-f", str(workdir) + "/"], check=False)


@pytest.mark.parametrize("via,delete_data", [("main menu", False), ("main menu", True), ("status menu", False)])
def test_uninstall_hands_over_to_the_finalizer_and_leaves_nothing_behind(fresh, workdir, watcher, via,  # noqa: F811
                                                                         delete_data):
    home, install, bundle = fresh
    app = App(workdir, executable=bundle / "Contents" / "MacOS" / "Pellora")
    apps = [app]
    try:
        wait_until(lambda: engine_page_accepted(app), timeout=180, what="the installed Engine's page")
        service, _ = watcher.next_registration()
        click_menu(service, "Open at Login")
        autostart = home / ".config" / "autostart" / "com.pellora.shell.desktop"
        wait_until(autostart.exists, timeout=10, what="the autostart entry")
        desktop_entry = home / ".local" / "share" / "applications" / "com.pellora.shell.desktop"
        wait_until(desktop_entry.exists, timeout=10, what="the desktop entry")
        record = workdir / "tool-runs.txt"
        record_tool_runs(install, record)
        (install / "data").mkdir(exist_ok=True)
        (install / "data" / "kept.txt").write_text("user data")

        if via == "main menu":
            press(wait_until(lambda: element(app, Atspi.Role.MENU_ITEM, UNINSTALL, on_screen=False), timeout=30, what="the menu item"))
        else:
            click_menu(service, UNINSTALL)
        checkbox = wait_for_id(app, "uninstall-delete-data", timeout=30)
        if delete_data:
            press(checkbox)
            wait_until(lambda: checkbox.get_state_set().contains(Atspi.StateType.CHECKED), timeout=5,
                       what="the checkbox checked")
        press(by_id(app, "uninstall-confirm"))

        assert app.process.wait(timeout=120) == 0
        expected = "uninstall --purge --confirm-data-loss --force" if delete_data else "uninstall --yes --force"
        assert expected in record.read_text().splitlines()

        trash = home / ".local" / "share" / "Trash"
        wait_until(lambda: (trash / "files" / "Pellora.app").is_dir(), timeout=30, what="the bundle in the Trash")
        info = (trash / "info" / "Pellora.app.trashinfo").read_text()
        assert f"Path={bundle}\n" in info, info
        assert not bundle.exists()

        assert not desktop_entry.exists() and not autostart.exists()
        assert not (home / ".config" / "pellora").exists() or not any((home / ".config" / "pellora").iterdir())
        assert (install / "data" / "kept.txt").exists() != delete_data
        # Only the finalizer's record of the outcome remains in the state place.
        log = home / ".local" / "state" / "pellora" / "uninstall.log"
        outcome = "purged by Engine contract" if delete_data else "preserved"
        wait_until(lambda: log.exists() and f"Completed; user data {outcome}." in log.read_text(), timeout=30,
                   what="the finalizer's outcome")
        if delete_data:
            assert [p.name for p in log.parent.iterdir()] == ["uninstall.log"]
            for place in (".local/share/pellora", ".cache/pellora"):
                assert not (home / place).exists(), place
        wait_until(lambda: not processes_under(workdir), timeout=30, what="no process left")
    finally:
        close_with_logs(apps)
