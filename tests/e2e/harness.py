"""Drives the built application like a person would: through the accessibility tree
(AT-SPI) of its windows, real processes, and a real reference Engine on loopback."""

import json
import os
import shutil
import signal
import socket
import subprocess
import tarfile
import tempfile
import threading
import time
import urllib.parse
import urllib.request
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("PELLORA_BUILD_DIR", ROOT / "build"))
BUNDLE = BUILD / "Pellora.app"
APP = BUNDLE / "Contents" / "MacOS" / "Pellora"
PAYLOAD = BUNDLE / "Contents" / "Resources" / "engine-payload"


def x_windows(app, titled):
    """The application's visible X windows whose title satisfies `titled`, as X window ids."""
    ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(app.process.pid)],
                         capture_output=True, text=True).stdout.split()
    return [w for w in ids if titled(subprocess.run(["xdotool", "getwindowname", w], capture_output=True,
                                                    text=True).stdout.strip())]


def focus_x_window(window):
    """Gives an X window the input focus, as a click on it would."""
    subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True, timeout=10)


def type_keys(window, keys):
    """Types `keys` into an X window through the X server's input path (XTEST)."""
    focus_x_window(window)
    subprocess.run(["xdotool", "key", "--clearmodifiers", keys], check=True, timeout=10)


def wait_until(predicate, timeout=30.0, interval=0.25, what="condition"):
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        last = predicate()
        if last:
            return last
        time.sleep(interval)
    raise AssertionError(f"timed out after {timeout}s waiting for {what} (last: {last!r})")


def close_with_logs(apps):
    """Closes each application and prints the tail of its log, which pytest shows only for a
    test that failed."""
    for app in apps:
        app.close()
        print(f"--- application log ({app.process.args[0]}) ---")
        print(app.log_text()[-4000:])


def stop_process(process, timeout=10):
    """Asks PROCESS to quit with SIGTERM and waits; kills it if it has not quit in TIMEOUT."""
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def latest_report(engine, key):
    """The newest report under `key` from the Engine page's probe, or None."""
    try:
        found = [r[key] for r in engine.reports() if key in r]
    except OSError:
        return None
    return found[-1] if found else None


def wait_for_report(engine, key, condition, what, timeout=30):
    """Waits until the newest report under `key` meets `condition` and answers it; on time-out
    the failure shows the newest report."""
    try:
        return wait_until(lambda: (lambda s: s if s and condition(s) else None)(latest_report(engine, key)),
                          timeout=timeout, what=what)
    except AssertionError as timed_out:
        raise AssertionError(f"{timed_out}; the page showed: {latest_report(engine, key)!r}") from None


def page_probe(body):
    """A probe for the Engine's pages (`Engine.set_switches(page_probe=...)`): BODY runs in
    strict mode beside `report(doc)`, which posts DOC for `Engine.reports()` to read back,
    and `reportChanges(key, snapshot)`, which reports {key: snapshot()} whenever what it
    returns changed, a quarter second after the page's document changed or the returned
    function was called."""
    return r"""
(function () {
  'use strict';
  function report(doc) {
    return fetch('/__pellora_test/reports', {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(doc)
    });
  }
  function reportChanges(key, snapshot) {
    var last = '';
    var queued = false;
    function reportSoon() {
      if (queued) return;
      queued = true;
      setTimeout(function () {
        queued = false;
        var now = snapshot();
        var text = JSON.stringify(now);
        if (now && text !== last) {
          last = text;
          var doc = {};
          doc[key] = now;
          report(doc);
        }
      }, 250);
    }
    new MutationObserver(reportSoon).observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
    return reportSoon;
  }
""" + body + "})();\n"


class Engine:
    """A reference Engine installed from the application's own payload."""

    def __init__(self, root: Path):
        self.dir = root / "engine"
        self.port = free_port()
        with tempfile.TemporaryDirectory() as unpack:
            archive = next(PAYLOAD.glob("engine-payload-*.tar.gz"))
            with tarfile.open(archive) as tar:
                tar.extractall(unpack)
            release = next(Path(unpack).iterdir())
            subprocess.run([str(release / "install.sh"), "--dir", str(self.dir), "--no-launchd",
                            "--port", str(self.port)], check=True, capture_output=True,
                           env={**os.environ, "HOME": str(root / "home")})
        with open(self.dir / ".env", "a") as env:
            env.write("PELLORA_TEST_ADMIN=1\n")

    @property
    def url(self):
        return f"http://localhost:{self.port}"

    def live(self):
        """Whether the Engine's liveness endpoint answers without a server error."""
        try:
            with urllib.request.urlopen(f"{self.url}/api/pellora/system/liveness", timeout=1) as response:
                return response.status < 500
        except Exception:
            return False

    def tool(self, *args):
        return subprocess.run([str(self.dir / "bin" / "pellora"), *args], capture_output=True,
                              text=True, timeout=30)

    def start(self):
        result = self.tool("start")
        assert result.returncode == 0, result.stderr

    def stop(self):
        self.tool("stop")
        # A tool run the test made hang (start_mode "hang") outlives the application that
        # launched it; everything running from this test's own directory goes.
        subprocess.run(["pkill", "-KILL", "-f", str(self.dir) + "/"], check=False)

    def set_switches(self, **switches):
        request = urllib.request.Request(f"http://127.0.0.1:{self.port}/__pellora_test/switches",
                                         data=json.dumps(switches).encode(), method="PUT",
                                         headers={"Content-Type": "application/json"})
        urllib.request.urlopen(request, timeout=5).read()

    def reports(self):
        """What probes running in the Engine's pages reported, oldest first."""
        with urllib.request.urlopen(f"http://127.0.0.1:{self.port}/__pellora_test/reports",
                                    timeout=5) as response:
            return json.load(response)

    def requests(self):
        with urllib.request.urlopen(f"http://127.0.0.1:{self.port}/__pellora_test/requests",
                                    timeout=5) as response:
            return json.load(response)


class App:
    """The built application, started with its own home directory."""

    def __init__(self, root: Path, engine: Engine = None, extra_env=None, executable: Path = APP):
        """Without an `engine` the application finds (or installs) its Engine itself;
        `executable` is that of another copy of the bundle."""
        self.home = root / "home"
        self.home.mkdir(parents=True, exist_ok=True)
        env = {**os.environ, "HOME": str(self.home), "GTK_A11Y": "atspi", "NO_AT_BRIDGE": "0",
               **(extra_env or {})}
        env.pop("PELLORA_DIR", None)
        # Every XDG place defaults into the test's home, never into the runner's own.
        for variable in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"):
            if variable not in (extra_env or {}):
                env.pop(variable, None)
        if engine:
            env["PELLORA_DIR"] = str(engine.dir)
        self.log = open(root / "app.log", "w")
        self.process = subprocess.Popen([str(executable)], env=env, stdout=self.log, stderr=subprocess.STDOUT)

    def close(self):
        if self.process.poll() is None:
            stop_process(self.process)
        self.log.close()

    def log_text(self):
        if not self.log.closed:
            self.log.flush()
        return Path(self.log.name).read_text(errors="replace")

    # --- Accessibility -------------------------------------------------------------------

    def accessible(self):
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            child = desktop.get_child_at_index(i)
            try:
                if child and child.get_process_id() == self.process.pid:
                    return child
            except gi.repository.GLib.Error:
                continue
        return None

    def windows(self):
        app = self.accessible()
        if not app:
            return []
        return [app.get_child_at_index(i) for i in range(app.get_child_count())]

    def window_titles(self):
        return [w.get_name() for w in self.windows() if w]

    def web_document_showing(self):
        """Whether a web document with content is showing in one of the windows: a title or
        a named element. A view that has loaded nothing yet (its web process may already
        run) shows an empty document, which does not count."""
        return any(document.get_name() or _has_named_element(document) for document in self._web_documents())

    def document_extents(self, name):
        """The on-screen extents (x, y, width, height) of the web document named `name`; a
        document longer than its view reports its whole length from its top."""
        found = []

        def visit(element):
            if element.get_role() == Atspi.Role.DOCUMENT_WEB:
                if element.get_name() == name:
                    found.append(element.get_extents(Atspi.CoordType.SCREEN))
                return False
            return True

        for w in self.windows():
            if w:
                _walk(w, visit)
        return (found[0].x, found[0].y, found[0].width, found[0].height) if found else None

    def _web_documents(self):
        """The web documents inside every window."""
        documents = []
        for w in self.windows():
            if w:
                _find_roles(w, (Atspi.Role.DOCUMENT_WEB,), documents, 0)
        return documents

    def document_texts(self):
        """Names of the showing elements inside the web documents (headings, paragraphs)."""
        texts = []
        for document in self._web_documents():
            def visit(element):
                name = element.get_name()
                if name and _showing(element):
                    texts.append(name)
                return True
            _walk(document, visit)
        return texts

    def page_texts(self):
        """The text of every rendered element inside the web documents (paragraphs,
        cells, buttons), also where it is scrolled out of view; `document_texts` has only
        the named ones on screen."""
        texts = []
        for document in self._web_documents():
            def visit(element):
                if element.get_state_set().contains(Atspi.StateType.VISIBLE) \
                        and "Text" in element.get_interfaces():
                    text = Atspi.Text.get_text(element, 0, -1)
                    if text:
                        texts.append(text)
                return True
            _walk(document, visit)
        return texts

    def showing_texts(self, window=None):
        """Names and texts of every showing element of the first window."""
        windows = [window] if window else self.windows()
        texts = []
        for w in windows:
            if w:
                _collect(w, texts, 0)
        return texts


def _walk(node, visit, depth=0):
    """Visits every element below `node` (GTK marks some containers as not showing even
    while their children show, so nothing is pruned on that state). `visit` answers
    whether to descend further."""
    if depth > 40 or node is None:
        return
    try:
        if not visit(node):
            return
        for i in range(node.get_child_count()):
            _walk(node.get_child_at_index(i), visit, depth + 1)
    except Exception:  # elements vanish while the tree is walked
        return


def element(app, role, name, on_screen=True):
    """The first element of `role` named `name` in the application's windows, web pages
    included; with `on_screen`, only one that shows."""
    found = []

    def visit(e):
        if not found and e.get_role() == role and e.get_name() == name and \
                (not on_screen or e.get_state_set().contains(Atspi.StateType.SHOWING)):
            found.append(e)
        return not found

    for window in app.windows():
        if window and not found:
            _walk(window, visit)
    return found[0] if found else None


def _has_named_element(node):
    found = []

    def visit(element):
        if element is not node and element.get_name():
            found.append(element)
        return not found

    _walk(node, visit)
    return bool(found)


def _showing(node):
    return node.get_state_set().contains(Atspi.StateType.SHOWING)


def _collect(node, texts, depth):
    def visit(element):
        if element.get_role() == Atspi.Role.DOCUMENT_WEB:
            return False  # the Engine page's own content is not the shell's
        name = element.get_name()
        if name and _showing(element):
            texts.append(name)
        return True

    _walk(node, visit, depth)


def _find_roles(node, roles, found, depth):
    def visit(element):
        if element.get_role() in roles:
            if _showing(element):
                found.append(element)
            return False
        return True

    _walk(node, visit, depth)


class Site:
    """A second website on loopback for the native browser's tabs.

    "/color/<hex>?title=T" is a page filled with one colour; "/go/<hex>?title=T" moves on to
    that colour page by itself shortly after loading; `add(path, html)` serves any other
    page."""

    def __init__(self):
        self.pages = {}
        site = self

        class Handler(BaseHTTPRequestHandler):
            def do_GET(self):
                body = site._page(self.path)
                if body is None:
                    self.send_error(404)
                    return
                data = body.encode()
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            def log_message(self, *args):
                pass

        self.server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def url(self, path):
        return f"http://127.0.0.1:{self.port}{path}"

    def add(self, path, html):
        self.pages[path] = html

    def stop(self):
        self.server.shutdown()
        self.server.server_close()

    def _page(self, raw):
        if raw in self.pages:
            return self.pages[raw]
        parsed = urllib.parse.urlsplit(raw)
        title = urllib.parse.parse_qs(parsed.query).get("title", ["Site"])[0]
        parts = parsed.path.strip("/").split("/")
        if len(parts) != 2 or not all(c in "0123456789abcdefABCDEF" for c in parts[1]):
            return None
        kind, colour = parts
        if kind == "color":
            return (f"<!doctype html><html><head><title>{title}</title><style>html, body {{ margin: 0; "
                    f"height: 100%; background: #{colour}; }}</style></head><body></body></html>")
        if kind == "go":
            target = f"/color/{colour}?title=" + urllib.parse.quote(title)
            return (f"<!doctype html><html><head><title>On the way</title></head><body><script>"
                    f"setTimeout(function () {{ location.href = {json.dumps(target)}; }}, 300);"
                    f"</script></body></html>")
        return None


class Screen:
    """One screenshot of the whole virtual display, as RGB pixels."""

    def __init__(self, path: Path):
        subprocess.run(["import", "-window", "root", str(path)], check=True, capture_output=True)
        raw = subprocess.run(["convert", str(path), "-depth", "8", "ppm:-"], check=True,
                             capture_output=True).stdout
        fields, offset = [], 0
        while len(fields) < 4:  # P6, width, height, maximum value
            while raw[offset:offset + 1].isspace():
                offset += 1
            end = offset
            while not raw[end:end + 1].isspace():
                end += 1
            fields.append(raw[offset:end])
            offset = end
        self.width, self.height = int(fields[1]), int(fields[2])
        self.data = raw[offset + 1:]

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.data[i:i + 3])

    def box_of(self, rgb, tolerance=24):
        """The bounding box (x, y, width, height) of the pixels close to `rgb`, or None."""
        xs, ys = [], []
        for y in range(0, self.height, 2):
            row = y * self.width * 3
            for x in range(0, self.width, 2):
                i = row + x * 3
                if all(abs(self.data[i + k] - rgb[k]) <= tolerance for k in range(3)):
                    xs.append(x)
                    ys.append(y)
        if not xs:
            return None
        return (min(xs), min(ys), max(xs) - min(xs) + 2, max(ys) - min(ys) + 2)

    def close_to(self, x, y, rgb, tolerance=24):
        return all(abs(a - b) <= tolerance for a, b in zip(self.pixel(x, y), rgb))


def screenshot(path: Path):
    subprocess.run(["import", "-window", "root", str(path)], check=False, capture_output=True)


def clean(root: Path):
    shutil.rmtree(root, ignore_errors=True)
