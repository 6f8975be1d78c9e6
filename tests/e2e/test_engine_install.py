"""The application prepares its own Engine: a first launch installs the bundled payload,
an older installation is upgraded, and a failing installer ends in the recovery view."""

import os
import subprocess
import pytest

from harness import PAYLOAD, App, Atspi, close_with_logs, free_port, type_keys, wait_until, x_windows

RECOVERY_TITLE = "Temporarily unable to connect to Pellora"
# Each installer phase lasts long enough for the splash to be read.
SLOW_INSTALLER = {"PELLORA_TEST_INSTALL_DELAY_MS": "1500"}


SPLASH_HEADINGS = ("Setting up Pellora", "Finishing the Pellora update", "Starting Pellora")


def engine_page_accepted(app):
    """The Engine's own page, not the splash (also a web document) nor the recovery view."""
    texts = app.showing_texts()
    return bool(texts) and not any(RECOVERY_TITLE in t for t in texts) \
        and any("Pellora - This Computer" == t for t in app.window_titles()) \
        and app.web_document_showing() \
        and not any(heading in app.document_texts() for heading in SPLASH_HEADINGS)


def payload_version():
    return (PAYLOAD / "engine-payload-version.txt").read_text().strip()


def collect_splash_texts(app, until, timeout=120):
    """Every text the splash page showed until `until()` holds."""
    seen = set()

    def done():
        seen.update(app.document_texts())
        return until()

    wait_until(done, timeout=timeout, interval=0.2, what="the end of the startup")
    return seen


@pytest.fixture
def home_engine(workdir):
    """Stops whatever Engine the application installed into the test's home."""
    home = workdir / "home"
    yield home / "pellora"
    tool = home / "pellora" / "bin" / "pellora"
    if tool.exists():
        subprocess.run([str(tool), "stop"], env={**os.environ, "HOME": str(home)}, capture_output=True, timeout=30)
    subprocess.run(["pkill", "-KILL", "-f", str(home) + "/"], check=False)


@pytest.fixture
def launch_fresh(workdir, home_engine):
    apps = []

    def start(**env):
        # The new installation listens on a port of its own, so that nothing else on this
        # machine stands in its way (the installer keeps an existing .env).
        home_engine.mkdir(parents=True, exist_ok=True)
        (home_engine / ".env").write_text(f"PORT={free_port()}\n")
        app = App(workdir, extra_env=env)
        apps.append(app)
        return app

    yield start
    close_with_logs(apps)


def test_first_launch_installs_the_bundled_engine_and_shows_its_page(launch_fresh, home_engine):
    app = launch_fresh(**SLOW_INSTALLER)
    seen = collect_splash_texts(app, lambda: engine_page_accepted(app))
    assert "Setting up Pellora" in seen
    assert (home_engine / "VERSION").read_text().strip() == payload_version()
    assert "[shell] Engine sync (firstInstall) succeeded." in app.log_text()


def test_an_older_installation_is_upgraded_before_its_page_opens(engine, launch, workdir):
    (engine.dir / "VERSION").write_text("0.0.1\n")
    os.environ.update(SLOW_INSTALLER)
    try:
        app = launch()
    finally:
        for key in SLOW_INSTALLER:
            os.environ.pop(key, None)
    seen = collect_splash_texts(app, lambda: engine_page_accepted(app))
    assert "Finishing the Pellora update" in seen
    assert (engine.dir / "VERSION").read_text().strip() == payload_version()


def test_a_failing_installer_ends_in_the_recovery_view_with_its_reason(launch_fresh, home_engine):
    app = launch_fresh(PELLORA_TEST_INSTALL_FAIL="installing", PELLORA_TEST_INSTALL_EXIT="3")
    texts = wait_until(lambda: (lambda shown: shown if "Couldn't set up Pellora" in shown else None)(
        app.showing_texts()), timeout=120, what="the setup failure in the recovery view")
    message = next(t for t in texts if t.startswith("The installer exited with code 3."))
    assert "installation failed during installing (test switch)" in message
    assert "PELLORA_PROGRESS_V1" not in message
    assert "Retry" in texts
    assert "[shell] Engine sync (firstInstall) failed: The installer exited with code 3. " in app.log_text()
    assert not (home_engine / "VERSION").exists()


# --- An installation of the old background service -------------------------------------------

LEGACY_PROMPT = "Welcome to the new Pellora."


def register_legacy_agent(home, working_directory):
    agents = home / "Library" / "LaunchAgents"
    agents.mkdir(parents=True, exist_ok=True)
    (agents / "com.pellora.plist").write_text(
        '<?xml version="1.0" encoding="UTF-8"?>\n'
        '<plist version="1.0"><dict>'
        '<key>Label</key><string>com.pellora</string>'
        f'<key>WorkingDirectory</key><string>{working_directory}</string>'
        '</dict></plist>\n')
    return agents / "com.pellora.plist"


def prompt_texts(app):
    """The texts of the migration prompt while it shows, else None."""
    for window in app.windows():
        if window and window.get_name() == LEGACY_PROMPT:
            texts = app.showing_texts(window)
            return texts or [LEGACY_PROMPT]
    return None


def press_key_in_prompt(app, key):
    """Types `key` into the prompt the way a keyboard does: the prompt's window gets the
    input focus and the key goes through the X server's input path (XTEST)."""
    prompts = x_windows(app, lambda title: title in ("", LEGACY_PROMPT, "Pellora"))
    assert len(prompts) == 1, f"not one prompt window: {prompts}"
    type_keys(prompts[0], key)


def test_a_legacy_agent_prompts_and_declining_quits(launch_fresh, workdir):
    legacy = workdir / "home" / "old-pellora"
    agent = register_legacy_agent(workdir / "home", legacy)
    app = launch_fresh()
    texts = wait_until(lambda: prompt_texts(app), timeout=60, what="the migration prompt")
    assert any(str(legacy) in t for t in texts), texts
    press_key_in_prompt(app, "Escape")
    wait_until(lambda: app.process.poll() is not None, timeout=30, what="the application to quit")
    log = app.log_text()
    assert f"[shell] Legacy installation detected at {legacy}" in log
    assert "[shell] Migration cancelled by user; quitting." in log
    assert agent.exists()  # nothing migrated


def test_accepting_the_legacy_prompt_migrates_and_keeps_the_old_directory(launch_fresh, workdir):
    legacy = workdir / "home" / "old-pellora"
    legacy.mkdir(parents=True)
    (legacy / ".env").write_text(f"PORT={free_port()}\n")
    agent = register_legacy_agent(workdir / "home", legacy)
    app = launch_fresh()
    wait_until(lambda: prompt_texts(app), timeout=60, what="the migration prompt")
    press_key_in_prompt(app, "Return")
    wait_until(lambda: engine_page_accepted(app), timeout=180, what="the Engine page")
    assert not agent.exists()
    log = app.log_text()
    assert f"[migration] removed {agent}" in log
    assert f"[shell] First-install at {legacy} " in log
    assert (legacy / "VERSION").read_text().strip() == payload_version()
