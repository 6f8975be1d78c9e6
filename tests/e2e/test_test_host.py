"""A test runner hosting the application gets a process that shows nothing and needs no
display: it runs until it is terminated, then exits 0."""

import os
import signal
import subprocess

from harness import APP, wait_until


def test_a_test_host_runs_without_a_display_and_ends_cleanly(workdir):
    home = workdir / "home"
    home.mkdir()
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env.update({"HOME": str(home), "XCTestBundlePath": ""})
    log = workdir / "host.log"
    with open(log, "w") as out:
        process = subprocess.Popen([str(APP)], env=env, stdout=out, stderr=subprocess.STDOUT)
        try:
            wait_until(lambda: "[shell] running as a test host" in log.read_text() or process.poll() is not None,
                       timeout=20, what="the test host to run")
            assert process.poll() is None, log.read_text()
            process.send_signal(signal.SIGTERM)
            assert process.wait(timeout=10) == 0
        finally:
            if process.poll() is None:
                process.kill()
    text = log.read_text()
    assert "cannot open a display" not in text
    # Nothing of the application starts: no preferences or Engine work in its home.
    assert not (home / "Library").exists(), text
