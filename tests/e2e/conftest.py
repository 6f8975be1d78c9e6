import tempfile
from pathlib import Path

import pytest

from harness import App, Atspi, Engine, Site, clean, close_with_logs


@pytest.fixture(scope="session", autouse=True)
def accessibility_registry():
    """Starts the accessibility registry before the first application, so that the first
    application registers with it like every later one."""
    Atspi.get_desktop(0).get_child_count()


@pytest.fixture
def workdir():
    root = Path(tempfile.mkdtemp(prefix="pellora-e2e-"))
    yield root
    clean(root)


@pytest.fixture
def engine(workdir):
    engine = Engine(workdir)
    yield engine
    engine.stop()


@pytest.fixture
def site():
    site = Site()
    yield site
    site.stop()


@pytest.fixture
def launch(workdir, engine):
    apps = []

    def start():
        app = App(workdir, engine)
        apps.append(app)
        return app

    yield start
    close_with_logs(apps)
