#!/usr/bin/env python3
"""Launch with the Engine stopped (P1c): Pellora, which starts the Engine itself, against
doing the same steps one after another by hand: the Engine tool's `start`, the wait for its
liveness, then a bare WebKitGTK window on the page.

Pellora overlaps its window and its web process with the Engine's start, so it should take
no longer than the sequence. Both sides alternate (A B A B ...) over one reference Engine,
stopped before every run; a run ends when the Engine sees the page's first own API request
("GET /api/pellora/sessions"). Prints medians and the median of the pairwise ratios
Pellora / sequence. Target: at most 1.0.

Run under a display (scripts/bench does: xvfb-run, a session bus and a window manager)."""

import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from launch_to_engine_page import BARE, RUNS

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from harness import APP, Engine, stop_process, wait_until  # noqa: E402


def page_asked(engine):
    """Whether the page of a freshly started Engine asked for its sessions; False while the
    Engine is not up yet."""
    try:
        return any(r["path"] == "/api/pellora/sessions" for r in engine.requests())
    except OSError:
        return False


def wait_for_page(engine, started, what):
    while not page_asked(engine):
        if time.monotonic() - started > 90:
            raise RuntimeError(f"{what} never showed the Engine page")
        time.sleep(0.01)
    return time.monotonic() - started


def stopped(engine):
    engine.stop()
    wait_until(lambda: not engine.live(), timeout=30, interval=0.05, what="the Engine stopped")


def time_pellora(engine, env):
    stopped(engine)
    started = time.monotonic()
    process = subprocess.Popen([str(APP)], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        return wait_for_page(engine, started, "Pellora")
    finally:
        stop_process(process)  # quitting stops the Engine Pellora started
        time.sleep(0.5)        # let the web process of the closed window go too


def time_sequence(engine, env):
    stopped(engine)
    started = time.monotonic()
    engine.start()
    wait_until(engine.live, timeout=30, interval=0.01, what="the Engine's liveness")
    process = subprocess.Popen([str(BARE), engine.url], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        return wait_for_page(engine, started, "the bare window")
    finally:
        stop_process(process)
        time.sleep(0.5)


def main():
    root = Path(tempfile.mkdtemp(prefix="pellora-bench-"))
    engine = Engine(root)
    env = {**os.environ, "HOME": str(root / "home"), "PELLORA_DIR": str(engine.dir)}
    pellora, sequence = [], []
    try:
        time_pellora(engine, env)  # warm-up: caches, fonts, the web process
        time_sequence(engine, env)
        for _ in range(RUNS):
            pellora.append(time_pellora(engine, env))
            sequence.append(time_sequence(engine, env))
    finally:
        engine.stop()
    ratios = [a / b for a, b in zip(pellora, sequence)]
    print(f"launch with the Engine stopped, {RUNS} pairs")
    print(f"  Pellora                        median {statistics.median(pellora):.3f} s  "
          f"(min {min(pellora):.3f}, max {max(pellora):.3f})")
    print(f"  start + liveness + bare window median {statistics.median(sequence):.3f} s  "
          f"(min {min(sequence):.3f}, max {max(sequence):.3f})")
    print(f"  ratio Pellora / sequence: median {statistics.median(ratios):.2f} (target <= 1.0)")


if __name__ == "__main__":
    main()
