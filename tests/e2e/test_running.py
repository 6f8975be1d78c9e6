"""The running application end to end: a killed Engine server comes back, quitting asks
about running work and stops the Engine, SIGTERM quits without a dialog, and the status
item registers on the session bus with its menu."""

import json
import queue
import subprocess
import sys
import threading
import time
from pathlib import Path

import pytest
from gi.repository import Gio, GLib

from harness import Atspi, wait_until
from test_engine_window import engine_page_accepted, write_switches

HERE = Path(__file__).resolve().parent
ITEM_PATH = "/StatusNotifierItem"
MENU_PATH = "/MenuBar"


def engine_pids(engine, what="server"):
    found = subprocess.run(["pgrep", "-f", f"{engine.dir}/runtime/node .*{what}\\.js"],
                           capture_output=True, text=True).stdout.split()
    return {int(pid) for pid in found}


def engine_processes(engine):
    found = subprocess.run(["pgrep", "-f", str(engine.dir) + "/"], capture_output=True, text=True).stdout.split()
    return {int(pid) for pid in found}


class Watcher:
    """The test watcher's process. A thread reads its lines as they come: a registration that
    arrives with "WATCHING" in one read must not wait in a buffer no selector sees."""

    def __init__(self):
        self.process = subprocess.Popen([sys.executable, str(HERE / "sni_watcher.py")], stdout=subprocess.PIPE,
                                        text=True)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        assert self.lines.get(timeout=30) == "WATCHING"

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.strip())

    def next_registration(self, timeout=30):
        deadline = time.monotonic() + timeout
        while True:
            try:
                line = self.lines.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                raise AssertionError("the status item never registered") from None
            if line.startswith("REGISTERED "):
                _, service, sender = line.split()
                return service, sender

    def stop(self):
        self.process.kill()
        self.process.wait()


@pytest.fixture
def watcher():
    running = Watcher()
    yield running
    running.stop()


def bus():
    return Gio.bus_get_sync(Gio.BusType.SESSION)


def call(service, path, interface, method, args=None, reply=None):
    return bus().call_sync(service, path, interface, method, args, GLib.VariantType(reply) if reply else None,
                           Gio.DBusCallFlags.NONE, 5000, None)


def menu_items(service):
    # As a tray host does before it shows the menu.
    call(service, MENU_PATH, "com.canonical.dbusmenu", "AboutToShow", GLib.Variant("(i)", (0,)), "(b)")
    _, layout = call(service, MENU_PATH, "com.canonical.dbusmenu", "GetLayout",
                     GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))").unpack()
    return [(child[0], child[1]) for child in layout[2]]


def click_menu(service, label):
    for item_id, properties in menu_items(service):
        if properties.get("label") == label:
            call(service, MENU_PATH, "com.canonical.dbusmenu", "Event",
                 GLib.Variant("(isvu)", (item_id, "clicked", GLib.Variant("s", ""), 0)))
            return
    raise AssertionError(f"no menu item {label!r}")


def find_by_name(node, name, depth=0):
    if node is None or depth > 30:
        return None
    try:
        if node.get_name() == name:
            return node
        for i in range(node.get_child_count()):
            found = find_by_name(node.get_child_at_index(i), name, depth + 1)
            if found:
                return found
    except GLib.Error:
        return None
    return None


def texts_of(node, found, depth=0):
    if node is None or depth > 30:
        return found
    try:
        if node.get_name():
            found.append(node.get_name())
        if "Text" in node.get_interfaces():
            found.append(Atspi.Text.get_text(node, 0, -1))
        for i in range(node.get_child_count()):
            texts_of(node.get_child_at_index(i), found, depth + 1)
    except GLib.Error:
        pass
    return found


def test_killing_the_engine_server_twenty_times_brings_a_replacement_each_time(engine, launch, workdir):
    engine.start()
    app = launch()
    wait_until(lambda: engine_page_accepted(app), timeout=60, what="the Engine page")
    times = []
    for _ in range(20):
        old = engine_pids(engine)
        assert old
        killed = time.monotonic()
        for pid in old:
            subprocess.run(["kill", "-KILL", str(pid)], check=False)
        # A slow machine can spend a whole 30-second readiness wait and another tick on one
        # replacement; the benchmark reports how fast it really is.
        wait_until(lambda: (engine_pids(engine) - old) and engine.live(), timeout=75, interval=0.05,
                   what="a replacement Engine")
        times.append(time.monotonic() - killed)
        wait_until(lambda: engine_page_accepted(app), timeout=30, what="the Engine page again")
    times.sort()
    report = {"kills": len(times), "median_s": times[len(times) // 2], "max_s": times[-1]}
    print("time to replacement:", json.dumps(report))
    (workdir.parent / "pellora-e2e-replacement.json").write_text(json.dumps(report))
    assert "[shell] Engine process is absent \u2014 starting a replacement." in app.log_text()


def test_quitting_with_sessions_running_asks_then_stops_the_engine(engine, launch, watcher):
    write_switches(engine, inflight={"sessions_active": 2, "works_in_progress": 1})
    engine.start()
    app = launch()
    wait_until(lambda: engine_page_accepted(app), timeout=60, what="the Engine page")
    service, _ = watcher.next_registration()
    click_menu(service, "Quit Pellora")
    dialog = wait_until(lambda: find_by_name(app.accessible(), "Quit Pellora?"), timeout=20,
                        what="the quit confirmation")
    texts = " ".join(texts_of(dialog, []))
    assert "Running sessions: 2" in texts and "Works in progress: 1" in texts, texts
    assert "The local Engine will stop." in texts
    button = find_by_name(dialog, "Quit Pellora")
    assert button is not None
    button.do_action(0)
    assert app.process.wait(timeout=60) == 0
    assert not engine_processes(engine)


def test_sigterm_stops_the_engine_without_a_dialog(engine, launch):
    engine.start()
    app = launch()
    wait_until(lambda: engine_page_accepted(app), timeout=60, what="the Engine page")
    assert engine_processes(engine)
    app.process.terminate()
    assert app.process.wait(timeout=60) == 0
    assert not engine_processes(engine)
    assert "Received SIGTERM; quitting without confirmation." in app.log_text()


def test_the_status_item_registers_activates_and_exports_its_menu(engine, launch, watcher):
    engine.start()
    app = launch()
    wait_until(lambda: engine_page_accepted(app), timeout=60, what="the Engine page")
    service, sender = watcher.next_registration()
    labels = [properties.get("label") for _, properties in menu_items(service) if "label" in properties]
    assert labels == ["Open Pellora", "New Window", "Running", "Open at Login", "Check for Updates…", "Uninstall Pellora…", "Quit Pellora"]
    tooltip = call(sender, ITEM_PATH, "org.freedesktop.DBus.Properties", "Get",
                   GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", "ToolTip")), "(v)").unpack()[0]
    assert tooltip[2] == "Pellora \u00b7 Running"

    # A plain click with every window closed opens one.
    close = find_by_name(app.windows()[0], "Close")
    assert close is not None
    close.do_action(0)
    wait_until(lambda: not [w for w in app.windows() if w and w.get_name()], timeout=20, what="no window")
    call(service, ITEM_PATH, "org.kde.StatusNotifierItem", "Activate", GLib.Variant("(ii)", (0, 0)))
    wait_until(lambda: engine_page_accepted(app), timeout=30, what="a window with the Engine page")

    # The watcher restarts: the item registers again.
    watcher.stop()
    again = Watcher()
    try:
        assert again.next_registration()[0] == service
    finally:
        again.stop()
