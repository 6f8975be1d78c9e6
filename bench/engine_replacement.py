#!/usr/bin/env python3
"""Engine replacement: the time from the server process's death to the Engine page being
back, over 20 kills, against the Engine's own start time (`bin/pellora start` until its
liveness endpoint answers) measured in the same run. Also the supervision loop's cost:
the application's CPU time over 60 s idle with the Engine running, as a share of a core.

Targets: the median replacement within 0.5 s of the Engine's own start time (the server's
end is watched, so the replacement starts at once instead of at the next 5-second tick);
idle cost at most 0.2 % of a core.

Run under a display with a session bus (scripts/bench does)."""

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
from harness import App, Engine, clean, wait_until  # noqa: E402

KILLS = int(os.environ.get("KILLS", "20"))
IDLE_SECONDS = int(os.environ.get("IDLE_SECONDS", "60"))


def server_pids(engine):
    out = subprocess.run(["pgrep", "-f", f"{engine.dir}/runtime/node .*server\\.js"], capture_output=True, text=True)
    return {int(pid) for pid in out.stdout.split()}


def page_loaded_since(engine, since):
    return any(r["path"] == "/" and r["at"] > since for r in engine.requests())


def engine_now(engine):
    return engine.requests()[-1]["at"]


def engine_start_time(engine):
    engine.tool("stop")
    wait_until(lambda: not server_pids(engine), timeout=30, what="the Engine to stop")
    started = time.monotonic()
    engine.start()
    wait_until(lambda: engine.live(), timeout=30, interval=0.02, what="liveness")
    return time.monotonic() - started


def cpu_seconds(pid):
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def main():
    root = Path(tempfile.mkdtemp(prefix="pellora-bench-"))
    engine = Engine(root)
    app = None
    try:
        own = [engine_start_time(engine) for _ in range(3)]
        app = App(root, engine)
        wait_until(lambda: engine.live() and any(r["path"] == "/" for r in engine.requests()), timeout=60,
                   what="the Engine page")
        time.sleep(2)
        replacements = []
        for _ in range(KILLS):
            old = server_pids(engine)
            since = engine_now(engine)
            killed = time.monotonic()
            subprocess.run(["kill", "-KILL", *map(str, old)], check=False)
            wait_until(lambda: (server_pids(engine) - old) and engine.live(), timeout=40, interval=0.02,
                       what="a replacement")
            replaced = time.monotonic() - killed
            # The page is back: the window either kept it or reloaded it from the new server.
            try:
                wait_until(lambda: page_loaded_since(engine, since), timeout=3, interval=0.05, what="reload")
                back = time.monotonic() - killed
            except AssertionError:
                back = replaced  # the window kept its page
            replacements.append(back)
        before = cpu_seconds(app.process.pid)
        time.sleep(IDLE_SECONDS)
        idle_share = (cpu_seconds(app.process.pid) - before) / IDLE_SECONDS

        own_median = statistics.median(own)
        median, worst = statistics.median(replacements), max(replacements)
        print(f"Engine's own start time (median of {len(own)}): {own_median:.2f} s")
        print(f"replacement to Engine page over {KILLS} kills: median {median:.2f} s, max {worst:.2f} s")
        print(f"median minus own start: {median - own_median:.2f} s (target <= 0.5 s); "
              f"ratio {median / own_median:.2f}")
        print(f"supervision idle cost: {idle_share * 100:.3f} % of a core over {IDLE_SECONDS} s (target <= 0.2 %)")
    finally:
        if app:
            app.close()
        engine.stop()
        clean(root)


if __name__ == "__main__":
    main()
