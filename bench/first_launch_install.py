#!/usr/bin/env python3
"""First launch on a fresh home: Pellora installing its bundled Engine and opening its page,
against doing the same by hand: unpacking the payload, running its install.sh (which
installs and starts the Engine) and then opening a bare WebKitGTK window on the same page.

Each run starts from a new home directory. The two are run in turn (A B A B ...); a run ends
when the new Engine sees the page's first own API request ("GET /api/pellora/sessions").
Prints medians, where the time goes (Pellora: until the installation is complete; by hand:
until install.sh has installed and started the Engine), and the median of the pairwise ratios Pellora / by hand. Target: at most 1.15.

Run under a display (scripts/bench does: xvfb-run, a session bus and a window manager)."""

import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from harness import APP, BUILD, PAYLOAD, clean, free_port, stop_process  # noqa: E402

BARE = BUILD / "bench" / "bare_webkit_window"
RUNS = int(os.environ.get("RUNS", "5"))
LIMIT = 180


class FreshHome:
    """A new home whose Engine will listen on a port of its own (the installer keeps an
    existing .env) and report the requests it served."""

    def __init__(self, root: Path, name: str):
        self.home = root / name
        self.install = self.home / "pellora"
        self.install.mkdir(parents=True)
        self.port = free_port()
        (self.install / ".env").write_text(f"PORT={self.port}\nPELLORA_TEST_ADMIN=1\n")
        self.env = {**os.environ, "HOME": str(self.home)}
        self.env.pop("PELLORA_DIR", None)

    def page_requested(self):
        try:
            url = f"http://127.0.0.1:{self.port}/__pellora_test/requests"
            with urllib.request.urlopen(url, timeout=1) as response:
                return any(r["path"] == "/api/pellora/sessions" for r in json.load(response))
        except Exception:
            return False

    def installed(self):
        return (self.install / "VERSION").exists()

    def stop_engine(self):
        tool = self.install / "bin" / "pellora"
        if tool.exists():
            subprocess.run([str(tool), "stop"], env=self.env, capture_output=True, timeout=30)
        subprocess.run(["pkill", "-KILL", "-f", str(self.home) + "/"], check=False)


def wait_for_page(home, started, process=None):
    """Seconds from `started` to the installation (its VERSION file) and to the page's first
    request."""
    installed_at = None
    while not home.page_requested():
        if installed_at is None and home.installed():
            installed_at = time.monotonic() - started
        if process is not None and process.poll() is not None:
            raise RuntimeError(f"{process.args[0]} exited with {process.returncode} before the page")
        if time.monotonic() - started > LIMIT:
            raise RuntimeError("the Engine page never asked for its sessions")
        time.sleep(0.01)
    total = time.monotonic() - started
    return installed_at if installed_at is not None else total, total


def run_pellora(root, index):
    home = FreshHome(root, f"pellora-{index}")
    started = time.monotonic()
    process = subprocess.Popen([str(APP)], env=home.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        return wait_for_page(home, started, process)
    finally:
        stop_process(process, timeout=20)
        home.stop_engine()
        time.sleep(0.5)  # let the web process of the closed window go too


def run_by_hand(root, index):
    home = FreshHome(root, f"by-hand-{index}")
    archive = next(PAYLOAD.glob("engine-payload-*.tar.gz"))
    started = time.monotonic()
    unpacked = Path(tempfile.mkdtemp(dir=home.home))
    subprocess.run(["/usr/bin/tar", "xzf", str(archive), "-C", str(unpacked)], check=True)
    release = next(entry for entry in sorted(unpacked.iterdir()) if entry.is_dir())
    subprocess.run([str(release / "install.sh"), "--dir", str(home.install)], env=home.env, check=True,
                   capture_output=True)
    installed_and_started = time.monotonic() - started
    process = subprocess.Popen([str(BARE), f"http://localhost:{home.port}"], env=home.env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        return installed_and_started, wait_for_page(home, started, process)[1]
    finally:
        stop_process(process, timeout=20)
        home.stop_engine()
        time.sleep(0.5)


def summary(name, runs, milestone):
    marks = [mark for mark, _ in runs]
    totals = [total for _, total in runs]
    print(f"  {name:<24} median {statistics.median(totals):.3f} s  (min {min(totals):.3f}, max {max(totals):.3f});"
          f" {milestone} after {statistics.median(marks):.3f} s")


def main():
    root = Path(tempfile.mkdtemp(prefix="pellora-bench-first-launch-"))
    pellora, by_hand = [], []
    try:
        run_pellora(root, "warm-up")  # caches, fonts, the web process
        run_by_hand(root, "warm-up")
        for index in range(RUNS):
            pellora.append(run_pellora(root, index))
            by_hand.append(run_by_hand(root, index))
    finally:
        clean(root)
    ratios = [a[1] / b[1] for a, b in zip(pellora, by_hand)]
    print(f"first launch on a fresh home to the Engine page, {RUNS} pairs")
    summary("Pellora", pellora, "installed (Engine not started yet)")
    summary("install.sh + bare window", by_hand, "installed and Engine started")
    print(f"  ratio Pellora / by hand: median {statistics.median(ratios):.2f} (target <= 1.15)")


if __name__ == "__main__":
    main()
