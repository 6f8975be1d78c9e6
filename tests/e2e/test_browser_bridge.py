"""The native browser end to end: the Engine page's browser panel opens a tab on a second
loopback site, the tab's page shows exactly inside the panel's viewport, navigations reach
the page as events, and the tab comes back after a restart.

The page is watched from inside through the reference Engine's probe, which reports every
browser event (with the viewport's rectangle at that moment) back over HTTP."""

from harness import Screen, page_probe, wait_until

PROBE = page_probe(r"""
  function viewport() {
    var node = document.querySelector('.browser-viewport');
    if (!node) return null;
    var r = node.getBoundingClientRect();
    return { x: r.left, y: r.top, width: r.width, height: r.height };
  }
  // The panel sits below the others: bring it into view, as a person scrolls to it, and
  // say where its viewport ended up once the page has moved the surface along.
  var scrolled = false;
  window.addEventListener('pellora:browser-event', function (e) {
    report({ event: e.detail, viewport: viewport() });
    if (scrolled || e.detail.type !== 'browser.ready') return;
    scrolled = true;
    document.querySelector('.browser-viewport').scrollIntoView({ block: 'center' });
    setTimeout(function () { report({ scrolledViewport: viewport(), scrollY: window.scrollY }); }, 1000);
  });
""")

RED = (0xe0, 0x30, 0x1e)


def browser_events(engine, type_=None):
    try:
        reports = engine.reports()
    except OSError:  # the Engine is restarting
        return []
    return [r for r in reports if "event" in r and (type_ is None or r["event"].get("type") == type_)]


def navigation_to(engine, url_end, title):
    """The latest report of a finished navigation to a URL ending in `url_end` with `title`."""
    found = [r for r in browser_events(engine)
             if r["event"]["type"] in ("browser.navigationChanged", "browser.ready")
             and r["event"]["data"].get("url", "").endswith(url_end)
             and r["event"]["data"].get("title") == title
             and not r["event"]["data"].get("loading")]
    return found[-1] if found else None


def red_box(workdir, page=None, viewport=None):
    """The red site's rectangle on screen once it is painted — where the page's viewport is,
    when `page` (the Engine page on screen) and `viewport` (in page coordinates) are given."""
    screen = Screen(workdir / "screen.png")
    box = screen.box_of(RED)
    if not box or box[2] < 100 or box[3] < 100:
        return None
    if page and viewport:
        expected = (page[0] + viewport["x"], page[1] + viewport["y"], viewport["width"], viewport["height"])
        if any(abs(a - b) > 3 for a, b in zip(box, expected)):
            return None
    return screen, box


def assert_engine_page_around(screen, box):
    x, y, width, height = box
    for px, py in ((x - 6, y + height // 2), (x + width + 6, y + height // 2),
                   (x + width // 2, y - 6), (x + width // 2, y + height + 6)):
        assert not screen.close_to(px, py, RED), (px, py, screen.pixel(px, py))


def test_a_tab_shows_its_site_inside_the_panel_and_comes_back_after_a_restart(engine, launch, site, workdir):
    engine.start()
    engine.set_switches(page_probe=PROBE, browser_home=site.url("/color/e0301e?title=Red%20site"))
    app = launch()
    shown = wait_until(lambda: navigation_to(engine, "/color/e0301e?title=Red%20site", "Red site"),
                       timeout=90, what="the red site in a tab")
    scrolled = wait_until(lambda: next((r for r in engine.reports() if "scrolledViewport" in r), None),
                          timeout=30, what="the panel scrolled into view")
    viewport = scrolled["scrolledViewport"]
    document = wait_until(lambda: app.document_extents("Pellora"), what="the Engine page on screen")
    page = (document[0], document[1] + scrolled["scrollY"])
    # The site fills exactly the panel's viewport (the page sends its rectangle in page
    # coordinates, which are the web view's), and around it the Engine page shows.
    screen, box = wait_until(lambda: red_box(workdir, page, viewport), timeout=30,
                             what=f"the red site at the viewport {viewport} of the page at {page}")
    (workdir / "screen.png").replace(workdir.parent / "pellora-e2e-browser-panel.png")
    assert_engine_page_around(screen, box)

    # Quitting stops the local Engine too, so the restarted one starts with no reports.
    app.close()
    wait_until(lambda: not engine.live(), timeout=30, what="the Engine to stop with the application")
    launch()
    # The restarted page mounts the tab it remembered; its address comes from the session.
    restored = wait_until(
        lambda: next((r for r in browser_events(engine)
                      if r["event"]["data"].get("url", "").endswith("/color/e0301e?title=Red%20site")), None),
        timeout=90, what="the restored tab")
    assert restored["event"]["tabId"] == shown["event"]["tabId"]
    wait_until(lambda: red_box(workdir), timeout=60, what="the restored red site on screen")


def test_navigating_emits_navigation_changed_with_the_new_url_and_title(engine, launch, site):
    engine.start()
    engine.set_switches(page_probe=PROBE, browser_home=site.url("/go/2050d0?title=Blue%20site"))
    launch()
    arrived = wait_until(lambda: navigation_to(engine, "/color/2050d0?title=Blue%20site", "Blue site"),
                         timeout=90, what="navigationChanged for the blue site")
    event = arrived["event"]
    assert event["protocolVersion"] == 1 and event["windowId"].startswith("mac_")
    assert event["data"]["securityState"] == "insecure"
    # The page first showed the page it started from, then moved on by itself.
    urls = [r["event"]["data"].get("url", "") for r in browser_events(engine, "browser.navigationChanged")]
    assert any("/go/2050d0" in url for url in urls), urls
