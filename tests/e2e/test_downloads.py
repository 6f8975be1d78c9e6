"""Workspace files through an Engine window, end to end: a download saved where the person
chooses in the save dialog, a refused download that says why, and a folder picked for the
page, which gets the folder's description and its files."""

import warnings

from harness import Atspi, _walk, element, page_probe, wait_until
from test_connections import press, showing
from test_engine_window import engine_page_accepted
from test_running import find_by_name

FOLDER_PROBE = page_probe(r"""
  document.addEventListener('change', function (event) {
    var input = event.target;
    if (!input.webkitdirectory) return;
    report({ folderPick: window.__PELLORA_LAST_FOLDER_PICK__ || null, files: input.files.length });
  }, true);
""")


def download_link(app):
    return element(app, Atspi.Role.LINK, "Download")


def save_dialog_entry(app):
    """The save dialog's file name field, once the dialog shows."""
    def visit_window(window):
        found = []

        def visit(e):
            if e.get_role() == Atspi.Role.TEXT and showing(e) and "EditableText" in e.get_interfaces():
                found.append(e)
            return not found
        _walk(window, visit)
        return found[0] if found else None
    for window in [w for w in app.windows() if w and w.get_role() in (Atspi.Role.FILE_CHOOSER, Atspi.Role.DIALOG)]:
        entry = visit_window(window)
        if entry:
            return entry
    return None


def text_of(e):
    return Atspi.Text.get_text(e, 0, -1)


def test_a_workspace_download_is_saved_where_the_person_chooses(engine, launch, workdir):
    engine.start()
    app = launch()
    wait_until(lambda: engine_page_accepted(app), timeout=90, what="the Engine page")
    press(wait_until(lambda: download_link(app), timeout=30, what="a Download link"))
    entry = wait_until(lambda: save_dialog_entry(app), timeout=30, what="the save dialog")
    assert text_of(entry) == "Welcome.md"
    target = workdir / "chosen" / "Saved Welcome.md"
    target.parent.mkdir()
    entry.set_text_contents(str(target))
    press(wait_until(lambda: element(app, Atspi.Role.PUSH_BUTTON, "Save"), timeout=10, what="Save"))
    wait_until(lambda: target.exists() and target.stat().st_size > 0, timeout=30, what="the saved file")
    assert "workspace" in target.read_text().lower()
    wait_until(lambda: "[shell] Workspace download completed" in app.log_text(), timeout=10, what="the log line")
    assert engine_page_accepted(app)  # the page stayed: no recovery view


def test_a_refused_download_says_why_and_the_page_stays(engine, launch):
    engine.start()
    app = launch()
    wait_until(lambda: engine_page_accepted(app), timeout=90, what="the Engine page")
    engine.set_switches(download_status=404)
    press(wait_until(lambda: download_link(app), timeout=30, what="a Download link"))
    alert = wait_until(lambda: find_by_name(app.accessible(), "Download failed"), timeout=30, what="the alert")
    assert find_by_name(alert, "Not Found") is not None
    press(find_by_name(alert, "OK"))
    assert engine_page_accepted(app)


def test_a_picked_folder_is_described_to_the_page_with_its_files(engine, launch, workdir):
    folder = workdir / "home" / "Project"
    (folder / "src").mkdir(parents=True)
    (folder / "readme.md").write_text("hello")
    (folder / "src" / "main.c").write_text("int main;")
    (folder / ".hidden").write_text("not for the page")
    engine.start()
    engine.set_switches(page_probe=FOLDER_PROBE)
    app = launch()
    wait_until(lambda: engine_page_accepted(app), timeout=90, what="the Engine page")
    # Below the fold: pressed through the accessibility tree all the same.
    picker = wait_until(lambda: element(app, Atspi.Role.PUSH_BUTTON, "Authorize a folder", on_screen=False),
                        timeout=30, what="the folder input")
    press(picker)
    # The dialog opens in the home folder: into the project, then pick the folder shown.
    cell = wait_until(lambda: element(app, Atspi.Role.TABLE_CELL, "Project", on_screen=False), timeout=30,
                      what="the project in the folder dialog")
    with warnings.catch_warnings():  # the only name lookup this AT-SPI offers is marked deprecated
        warnings.simplefilter("ignore", DeprecationWarning)
        actions = [cell.get_action_name(i) for i in range(cell.get_n_actions())]
    cell.do_action(actions.index("activate"))
    wait_until(lambda: element(app, Atspi.Role.TABLE_CELL, "src", on_screen=False), timeout=30,
               what="the project's contents")
    press(wait_until(lambda: element(app, Atspi.Role.PUSH_BUTTON, "Open"), timeout=10, what="Open"))
    report = wait_until(lambda: next((r for r in engine.reports() if "folderPick" in r), None), timeout=30,
                        what="the page's folder pick")
    pick = report["folderPick"]
    assert pick["rootName"] == "Project"
    assert sorted(e["relativePath"] for e in pick["entries"]) == ["Project/readme.md", "Project/src/main.c"]
    assert report["files"] == 2
