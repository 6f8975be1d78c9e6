"""Pellora updates itself end to end: a copy of the bundle with a test key and a loopback
feed finds a higher version built from the same tree, downloads and verifies it, asks
before stopping the Engine, swaps the bundle and relaunches into it, and the new version
starts the Engine again. Refused archives and a declined consent leave the old bundle
running, untouched, with its Engine."""

import base64
import functools
import io
import plistlib
import shutil
import subprocess
import tarfile
import threading
from http.server import SimpleHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

import pytest

from harness import BUNDLE, App, close_with_logs, free_port, wait_until
from test_connections import by_id, press, wait_for_id
from test_engine_window import engine_page_accepted
from test_running import click_menu, engine_pids, watcher  # noqa: F401  (a fixture)

NEW_VERSION = "9.9.9"
CHECK = "Check for Updates\u2026"


def set_info(bundle: Path, **values):
    path = bundle / "Contents" / "Info.plist"
    info = plistlib.loads(path.read_bytes())
    info.update(values)
    path.write_bytes(plistlib.dumps(info))


def info_of(bundle: Path):
    return plistlib.loads((bundle / "Contents" / "Info.plist").read_bytes())


class Quiet(SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class UpdateServer:
    """A signing key, the installed copy of the bundle that trusts it, and a loopback server
    for the feed and the archives."""

    def __init__(self, root: Path):
        self.root = root
        self.served = root / "served"
        self.served.mkdir()
        self.key = root / "update-key.pem"
        subprocess.run(["openssl", "genpkey", "-algorithm", "ed25519", "-out", str(self.key)], check=True)
        public = subprocess.run(["openssl", "pkey", "-in", str(self.key), "-pubout", "-outform", "DER"],
                                check=True, capture_output=True).stdout[-32:]
        self.server = ThreadingHTTPServer(("127.0.0.1", free_port()),
                                          functools.partial(Quiet, directory=str(self.served)))
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.feed_url = f"http://127.0.0.1:{self.server.server_address[1]}/feed.xml"

        self.installed = root / "Applications" / "Pellora.app"
        shutil.copytree(BUNDLE, self.installed, symlinks=True)
        set_info(self.installed, PelloraUpdateFeedURL=self.feed_url,
                 PelloraUpdatePublicKey=base64.b64encode(public).decode())
        self.old_version = info_of(self.installed)["CFBundleVersion"]
        self.executable = self.installed / "Contents" / "MacOS" / "Pellora"

        # The next version: the same tree with a higher version, packed as the release tool would.
        staging = root / "next"
        shutil.copytree(self.installed, staging / "Pellora.app", symlinks=True)
        set_info(staging / "Pellora.app", CFBundleVersion=NEW_VERSION, CFBundleShortVersionString=NEW_VERSION,
                 PelloraProductVersion=NEW_VERSION)
        self.archive = self.served / "Pellora-next.tar.xz"
        with open(self.archive, "wb") as out:
            tar = subprocess.Popen(["tar", "-C", str(staging), "-cf", "-", "Pellora.app"], stdout=subprocess.PIPE)
            subprocess.run(["xz", "-0", "-T0", "-c"], stdin=tar.stdout, stdout=out, check=True)
            assert tar.wait() == 0
        shutil.rmtree(staging)

    def sign(self, path: Path, key: Path = None):
        signature = subprocess.run(["openssl", "pkeyutl", "-sign", "-inkey", str(key or self.key), "-rawin",
                                    "-in", str(path)], check=True, capture_output=True).stdout
        return base64.b64encode(signature).decode()

    def offer(self, archive: Path, signature: str, length: int = None):
        """Publishes a feed whose one item is `archive` (its length as given, or its own)."""
        length = archive.stat().st_size if length is None else length
        (self.served / "feed.xml").write_text(
            '<rss version="2.0" xmlns:pellora="https://pellora.invalid/update"><channel><item>'
            f"<pellora:version>{NEW_VERSION}</pellora:version>"
            f"<pellora:shortVersionString>{NEW_VERSION}</pellora:shortVersionString>"
            "<description>&lt;p&gt;Faster and &lt;b&gt;safer&lt;/b&gt;.&lt;/p&gt;</description>"
            f'<enclosure url="{self.feed_url.rsplit("/", 1)[0]}/{archive.name}" length="{length}" '
            f'type="application/x-xz" pellora:edSignature="{signature}"/>'
            "</item></channel></rss>")

    def stop(self):
        self.server.shutdown()


@pytest.fixture
def updates(workdir):
    server = UpdateServer(workdir)
    yield server
    server.stop()


@pytest.fixture
def start_installed(workdir, engine, updates):
    apps = []

    def start():
        app = App(workdir, engine, executable=updates.executable)
        apps.append(app)
        return app

    yield start
    close_with_logs(apps)


def named(element):
    return element.get_name() if element else ""


def check_and_install(app, service):
    click_menu(service, CHECK)
    press(wait_for_id(app, "update.found.install", timeout=60))


def staging_left(updates):
    return (updates.installed.parent / ".Pellora.app.update" / "unpacked").exists()


def test_an_update_is_installed_with_consent_and_the_new_version_starts_the_engine(
        engine, updates, start_installed, watcher):  # noqa: F811
    engine.start()
    app = start_installed()
    wait_until(lambda: engine_page_accepted(app), timeout=90, what="the Engine page")
    servers_before = engine_pids(engine)
    assert servers_before
    service, _ = watcher.next_registration()
    updates.offer(updates.archive, updates.sign(updates.archive))

    check_and_install(app, service)
    press(wait_for_id(app, "update.consent.install", timeout=120))

    wait_until(lambda: "[update] Relaunching into" in app.log_text(), timeout=120, what="the relaunch")
    wait_until(lambda: info_of(updates.installed)["CFBundleVersion"] == NEW_VERSION, timeout=5,
               what="the new bundle in place")
    wait_until(lambda: engine_page_accepted(app), timeout=120, what="the Engine page after the update")
    assert app.process.poll() is None
    log = app.log_text()
    assert f"[update] Now running version {NEW_VERSION}" in log
    # The preparation stopped the Engine; the new version started it again.
    servers_after = wait_until(lambda: engine_pids(engine), timeout=30, what="an Engine server")
    assert servers_after and not servers_after & servers_before

    # The version the windows show is the new one.
    service, _ = watcher.next_registration()
    click_menu(service, CHECK)
    message = wait_until(lambda: named(by_id(app, "update.message")), timeout=60, what="the up-to-date window")
    assert f"Pellora {NEW_VERSION} is currently the newest version available." in message


def test_refused_archives_and_a_declined_consent_leave_the_old_bundle_and_its_engine(
        engine, updates, start_installed, watcher, workdir):  # noqa: F811
    engine.start()
    app = start_installed()
    wait_until(lambda: engine_page_accepted(app), timeout=90, what="the Engine page")
    servers = engine_pids(engine)
    service, _ = watcher.next_registration()

    truncated = updates.served / "truncated.tar.xz"
    truncated.write_bytes(updates.archive.read_bytes()[:-4096])
    escaping = updates.served / "escaping.tar.xz"
    with tarfile.open(escaping, "w:xz") as tar:
        entry = tarfile.TarInfo("Pellora.app/../../escaped")
        entry.size = 5
        tar.addfile(entry, io.BytesIO(b"owned"))
    other_key = workdir / "other-key.pem"
    subprocess.run(["openssl", "genpkey", "-algorithm", "ed25519", "-out", str(other_key)], check=True)

    cases = [
        ("a wrong signature", updates.archive, updates.sign(updates.archive, other_key), None,
         "its signature does not match"),
        ("a truncated archive", truncated, updates.sign(truncated), updates.archive.stat().st_size,
         "bytes where the feed says"),
        ("an entry outside the bundle", escaping, updates.sign(escaping), None, "The update archive was refused"),
    ]
    for name, archive, signature, length, expected in cases:
        updates.offer(archive, signature, length)
        check_and_install(app, service)
        wait_until(lambda: named(by_id(app, "update.title")) == "Update Error!", timeout=60,
                   what=f"the error for {name}")
        assert expected in named(by_id(app, "update.message")), name
        press(by_id(app, "update.error.ok"))
        assert info_of(updates.installed)["CFBundleVersion"] == updates.old_version, name
        assert not staging_left(updates), name
        assert not (workdir / "escaped").exists() and not (updates.installed.parent / "escaped").exists()
        assert app.process.poll() is None and engine_pids(engine) == servers, name

    # Declining at the consent alert stops nothing.
    updates.offer(updates.archive, updates.sign(updates.archive))
    check_and_install(app, service)
    press(wait_for_id(app, "update.consent.cancel", timeout=120))
    wait_until(lambda: "[update] Installation declined." in app.log_text(), timeout=30, what="the decline")
    wait_until(lambda: not staging_left(updates), timeout=30, what="the download removed")
    assert info_of(updates.installed)["CFBundleVersion"] == updates.old_version
    assert engine_pids(engine) == servers and engine.live()
    assert engine_page_accepted(app)
