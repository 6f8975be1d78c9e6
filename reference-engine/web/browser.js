// The browser panel: the desktop application's native browser, laid out in this page.
// Tabs, an address bar, back/forward/reload, and the tab's page shown in a native surface
// placed exactly over the panel's viewport. The page tells the desktop where that viewport
// is whenever it moves or resizes; the panel's menu overlaps the surface and is sent as an
// occlusion, so the page shows (and takes clicks) there. Events from the desktop keep the
// tabs, the address and the status line current. Below the viewport the tabs' downloads are
// listed; above it a page's camera and microphone requests are asked one at a time, outside
// the surface so nothing covers the question. Other panels (the Agents panel) reach the tabs
// through window.PelloraBrowserPanel.
(function () {
  'use strict';
  var app = window.PelloraApp;
  var bridge = window.__PELLORA_BROWSER__;
  var services = window.PelloraBrowserServices;
  if (!app || !bridge || !services) return;
  var el = app.el;

  var STORE = 'pellora.browserTabs';
  var MAX_LOG = 8;
  // Clearing a site's data waits for its storage and its cookies; the bridge's default of
  // five seconds can be too short for that on a busy machine.
  var CLEAR_TIMEOUT_MS = 30000;
  var state = {
    started: false,
    available: true,
    unavailableReason: '',
    tabs: [],        // tab ids, in strip order
    nav: {},         // tab id → NavigationState
    active: null,
    mounted: {},     // tab id → true once mounted by this page
    surfaceId: 'surface_' + bridge.documentId.slice(0, 12),
    menuOpen: false,
    status: '',
    statusFromPage: false,  // a page's own trouble, which its next navigation ends
    downloads: [],   // in the order they started (browser-services.js)
    permissions: [], // camera and microphone requests waiting for an answer, oldest first
    log: [],
    zoom: {},
  };
  var view = null;   // the panel's current elements (rebuilt by each render)
  var counter = 0;
  var listeners = [];

  function call(command, fields) {
    counter += 1;
    var request = Object.assign({
      protocolVersion: bridge.protocolVersion,
      windowId: bridge.windowId,
      requestId: 'b' + Date.now().toString(36) + '_' + counter,
      command: command,
    }, fields || {});
    return bridge.request(request);
  }

  function tabCall(command, tabId, args, withSurface) {
    var fields = { tabId: tabId, args: args || {} };
    if (withSurface) fields.surfaceId = state.surfaceId;
    return call(command, fields);
  }

  // ---- geometry ------------------------------------------------------------------

  function rectOf(node) {
    var r = node.getBoundingClientRect();
    return { x: r.left, y: r.top, width: r.width, height: r.height };
  }

  // The viewport as far as it is inside the window, so a scrolled-away panel never covers
  // the rest of the page.
  function bounds() {
    if (!view || !view.viewport.isConnected) return { x: 0, y: 0, width: 0, height: 0 };
    var r = rectOf(view.viewport);
    var top = Math.max(r.y, 0), bottom = Math.min(r.y + r.height, window.innerHeight);
    var left = Math.max(r.x, 0), right = Math.min(r.x + r.width, window.innerWidth);
    return { x: left, y: top, width: Math.max(0, right - left), height: Math.max(0, bottom - top) };
  }

  function occlusions() {
    if (!view || !state.menuOpen) return [];
    return [rectOf(view.menu)];
  }

  var boundsQueued = false;
  function scheduleBounds() {
    if (boundsQueued) return;
    boundsQueued = true;
    requestAnimationFrame(function () {
      boundsQueued = false;
      sendBounds();
    });
  }

  function sendBounds() {
    if (!state.active || !state.mounted[state.active]) return;
    var b = bounds();
    if (view) view.geometry.textContent = Math.round(b.width) + ' × ' + Math.round(b.height) + ' at ' + Math.round(b.x) + ', ' + Math.round(b.y);
    tabCall('browser.updateBounds', state.active, { bounds: b, occlusions: occlusions() }, true);
  }

  // ---- tabs ----------------------------------------------------------------------

  function remember() {
    try {
      window.localStorage.setItem(STORE, JSON.stringify({ tabs: state.tabs, active: state.active }));
    } catch (e) { /* private mode: tabs are not remembered */ }
  }

  function remembered() {
    try {
      var value = JSON.parse(window.localStorage.getItem(STORE) || 'null');
      if (value && Array.isArray(value.tabs)) return value;
    } catch (e) { /* nothing usable */ }
    return { tabs: [], active: null };
  }

  function mount(tabId, visible) {
    return tabCall('browser.mount', tabId, { visible: visible, bounds: bounds(), occlusions: occlusions() }, true)
      .then(function (r) {
        if (!r || !r.ok) return fail('Could not show the tab', r);
        state.mounted[tabId] = true;
        if (r.data && r.data.navigation) state.nav[tabId] = r.data.navigation;
        refresh();
        return r;
      });
  }

  function activate(tabId) {
    state.active = tabId;
    remember();
    refresh();
    if (!state.mounted[tabId]) return mount(tabId, true);
    return tabCall('browser.activateTab', tabId, {}, true).then(function () { sendBounds(); });
  }

  function newTab(url) {
    return call('browser.createTab', { args: { url: url || 'about:blank' } }).then(function (r) {
      if (!r || !r.ok) return fail('Could not open a tab', r);
      state.tabs.push(r.data.tabId);
      return activate(r.data.tabId);
    });
  }

  // A tab another panel created (an agent's popup): shown in the strip, mounted hidden so
  // the active tab stays in view.
  function addTab(tabId) {
    if (state.tabs.indexOf(tabId) >= 0) return Promise.resolve();
    state.tabs.push(tabId);
    remember();
    refresh();
    return mount(tabId, false);
  }

  function closeTab(tabId) {
    tabCall('browser.closeTab', tabId, {});
    state.tabs = state.tabs.filter(function (id) { return id !== tabId; });
    delete state.nav[tabId];
    delete state.mounted[tabId];
    state.permissions = services.withoutTab(state.permissions, tabId);
    if (state.active === tabId) state.active = null;
    remember();
    if (!state.active && state.tabs.length) activate(state.tabs[state.tabs.length - 1]);
    refresh();
  }

  function navigateTo(text) {
    var url = String(text || '').trim();
    if (!url) return;
    if (url !== 'about:blank' && !/^[a-z][a-z0-9+.-]*:/i.test(url)) url = 'https://' + url;
    if (!state.active) return newTab(url);
    return tabCall('browser.navigate', state.active, { url: url }).then(function (r) {
      if (!r || !r.ok) fail('Could not open ' + url, r);
    });
  }

  function setStatus(text, fromPage) {
    state.status = text;
    state.statusFromPage = !!fromPage;
  }

  function fail(what, response) {
    setStatus(what + ': ' + (response && response.error ? response.error : 'no answer'));
    refresh();
    return response;
  }

  // ---- downloads, camera and microphone, site data ---------------------------------

  function downloadName(download) {
    return download.fileName || 'download ' + download.downloadId;
  }

  function cancelDownload(download) {
    tabCall('browser.cancelDownload', download.tabId, { downloadId: download.downloadId }).then(function (r) {
      if (!r || !r.ok) fail('Could not cancel ' + downloadName(download), r);
    });
  }

  function revealDownload(download) {
    tabCall('browser.revealDownload', download.tabId, { downloadId: download.downloadId }).then(function (r) {
      if (!r || !r.ok) fail('Could not show ' + downloadName(download) + ' in its folder', r);
    });
  }

  // The prompt goes at once, so a second click cannot answer the same request again.
  function respondToPermission(request, decision) {
    state.permissions = services.withoutPermission(state.permissions, request.requestId);
    refresh();
    tabCall('browser.respondToPermission', request.tabId, { requestId: request.requestId, decision: decision })
      .then(function (r) {
        if (!r || !r.ok) fail('Could not answer ' + (request.origin || 'the page'), r);
      });
  }

  function siteOf(url) {
    try {
      var origin = new URL(url).origin;
      return origin && origin !== 'null' ? origin : url;
    } catch (e) {
      return url;
    }
  }

  function clearSiteData() {
    toggleMenu(false);
    var tabId = state.active;
    if (!tabId) {
      setStatus('Open a page first: site data is cleared for the page a tab shows.');
      return refresh();
    }
    var url = (state.nav[tabId] || {}).url || 'about:blank';
    var site = siteOf(url);
    setStatus('Clearing the site data of ' + site + '…');
    refresh();
    return call('browser.clearData', { tabId: tabId, args: { url: url }, timeoutMs: CLEAR_TIMEOUT_MS }).then(function (r) {
      if (!r || !r.ok) return fail('Could not clear the site data of ' + site, r);
      setStatus('Cleared the site data of ' + site + '.');
      refresh();
      return r;
    });
  }

  // The Engine may name the page a new panel opens first (its test switches do).
  function homePage() {
    return fetch('/__pellora_test/switches').then(function (res) {
      return res.ok ? res.json() : {};
    }).then(function (switches) {
      return switches && typeof switches.browser_home === 'string' ? switches.browser_home : 'about:blank';
    }).catch(function () { return 'about:blank'; });
  }

  function start() {
    if (state.started) return;
    state.started = true;
    window.addEventListener('pellora:browser-event', function (event) { onEvent(event.detail); });
    window.addEventListener('resize', scheduleBounds);
    window.addEventListener('scroll', scheduleBounds, true);
    call('browser.getCapabilities').then(function (r) {
      var data = r && r.ok ? r.data : null;
      if (!data || !data.available) {
        state.available = false;
        state.unavailableReason = data ? (data.errorCode || data.runtimeStatus) : (r && r.error) || 'no answer';
        refresh();
        return;
      }
      var saved = remembered();
      if (saved.tabs.length) {
        // Tabs of an earlier run come back from the desktop's session with their pages.
        state.tabs = saved.tabs.slice();
        var active = saved.tabs.indexOf(saved.active) >= 0 ? saved.active : saved.tabs[0];
        state.tabs.forEach(function (id) { if (id !== active) mount(id, false); });
        return activate(active);
      }
      return homePage().then(newTab);
    });
  }

  // ---- events --------------------------------------------------------------------

  function describe(event) {
    var data = event.data || {};
    var parts = [event.type];
    if (data.title) parts.push(data.title);
    if (data.url) parts.push(data.url);
    if (data.code) parts.push(data.code);
    if (data.fileName) parts.push(data.fileName + ' ' + data.state);
    if (data.origin) parts.push(data.origin);
    return parts.join(' · ');
  }

  function onEvent(event) {
    if (!event || typeof event.type !== 'string') return;
    var data = event.data || {};
    state.log.unshift(describe(event));
    state.log = state.log.slice(0, MAX_LOG);
    switch (event.type) {
      case 'browser.ready':
      case 'browser.navigationChanged':
        if (event.tabId) state.nav[event.tabId] = data;
        if (event.tabId === state.active && state.statusFromPage) setStatus('');
        break;
      case 'browser.loadFailed':
        setStatus('The page could not be loaded (' + data.code + ')', true);
        break;
      case 'browser.surfaceCrashed':
        setStatus('The page stopped working. Reload it to try again.', true);
        break;
      case 'browser.downloadUpdated':
        state.downloads = services.updateDownloads(state.downloads, event.tabId, data);
        break;
      case 'browser.permissionRequested':
        state.permissions = services.queuePermission(state.permissions, event.tabId, data);
        break;
      case 'browser.popupRequested':
        // An agent's popup is the Agents panel's to open under the agent's grant.
        if (data.agentActionId) {
          setStatus('An agent opened a popup to ' + data.url, true);
          break;
        }
        setStatus('Blocked a popup to ' + data.url, true);
        state.popupURL = data.url;
        break;
      default:
        break;
    }
    refresh();
  }

  // ---- view ----------------------------------------------------------------------

  function tabTitle(tabId) {
    var nav = state.nav[tabId] || {};
    return nav.title || nav.displayUrl || 'New tab';
  }

  function refresh() {
    listeners.forEach(function (fn) { fn(); });
    if (!view) return;
    var v = view;
    v.unavailable.hidden = state.available;
    v.unavailable.textContent = state.available ? '' : 'The embedded browser is not available here (' + state.unavailableReason + ').';
    v.strip.textContent = '';
    state.tabs.forEach(function (id) {
      var current = id === state.active;
      v.strip.appendChild(el('span', { class: 'browser-tab' + (current ? ' current' : '') },
        el('button', { class: 'browser-tab-title', 'aria-pressed': current ? 'true' : 'false', onclick: function () { activate(id); }, text: tabTitle(id) }),
        el('button', { class: 'browser-tab-close', 'aria-label': 'Close ' + tabTitle(id), onclick: function () { closeTab(id); }, text: '×' })));
    });
    var nav = state.nav[state.active] || {};
    v.back.disabled = !nav.canGoBack;
    v.forward.disabled = !nav.canGoForward;
    v.reload.textContent = nav.loading ? 'Stop' : 'Reload';
    if (document.activeElement !== v.address) v.address.value = nav.displayUrl || '';
    v.security.textContent = nav.securityState === 'secure' ? '🔒' : nav.securityState === 'insecure' ? 'Not secure' : '';
    v.empty.hidden = !!state.active;
    v.status.textContent = state.status || (nav.recoveryRequired ? 'This tab was open when Pellora last stopped. Reload it to show the page.' : '');
    v.popup.hidden = !state.popupURL;
    v.log.textContent = '';
    state.log.forEach(function (line) { v.log.appendChild(el('li', { text: line })); });
    v.menu.hidden = !state.menuOpen;
    renderPrompt(v);
    renderDownloads(v);
  }

  // The first waiting request, with how many more wait behind it. The prompt sits above the
  // viewport: showing or hiding it moves the viewport, and the surface with it.
  function renderPrompt(v) {
    var request = state.permissions[0] || null;
    var shown = request ? request.requestId + ' ' + state.permissions.length : '';
    if (v.promptShown === shown) return;
    var moved = !v.promptShown !== !shown;
    v.promptShown = shown;
    v.prompt.hidden = !request;
    v.prompt.textContent = '';
    if (request) {
      var waiting = state.permissions.length - 1;
      v.prompt.appendChild(el('span', { id: 'browser-prompt-question', class: 'grow', text: services.permissionQuestion(request) }));
      if (waiting > 0) v.prompt.appendChild(el('small', { text: waiting + ' more waiting' }));
      v.prompt.appendChild(el('button', { class: 'primary', onclick: function () { respondToPermission(request, 'allow_once'); }, text: 'Allow once' }));
      v.prompt.appendChild(el('button', { onclick: function () { respondToPermission(request, 'block'); }, text: 'Block' }));
    }
    if (moved) scheduleBounds();
  }

  function downloadItem(download) {
    var name = downloadName(download);
    var percent = services.downloadPercent(download);
    var progress = el('progress', { max: '100', 'aria-label': 'Progress of ' + name });
    if (percent !== null) progress.value = percent;
    else if (download.state !== 'in_progress') progress.value = 0;
    return el('li', { 'data-download-id': download.downloadId, 'data-state': download.state },
      el('span', { class: 'grow', text: name }),
      progress,
      el('small', { class: 'browser-download-progress', text: services.downloadProgressText(download) }),
      el('span', { class: 'browser-download-state status-' + download.state, text: services.downloadStateText(download) }),
      download.state === 'in_progress'
        ? el('button', { 'aria-label': 'Cancel download: ' + name, onclick: function () { cancelDownload(download); }, text: 'Cancel' })
        : null,
      download.canReveal
        ? el('button', { 'aria-label': 'Show in folder: ' + name, onclick: function () { revealDownload(download); }, text: 'Show in folder' })
        : null);
  }

  // Rebuilt only when a download changed, so its buttons stay put between updates.
  function renderDownloads(v) {
    var shown = JSON.stringify(state.downloads);
    if (v.downloadsShown === shown) return;
    v.downloadsShown = shown;
    v.downloadsHeading.hidden = state.downloads.length === 0;
    v.downloads.textContent = '';
    state.downloads.forEach(function (download) { v.downloads.appendChild(downloadItem(download)); });
  }

  function toggleMenu(open) {
    state.menuOpen = open;
    refresh();
    sendBounds();
  }

  function zoomBy(step) {
    if (!state.active) return;
    var level = (state.zoom[state.active] || 0) + step;
    if (step === 0) level = 0;
    tabCall('browser.setZoom', state.active, { level: level }).then(function (r) {
      if (r && r.ok) state.zoom[state.active] = level;
    });
    toggleMenu(false);
  }

  function menuItem(label, action) {
    return el('button', { role: 'menuitem', onclick: action, text: label });
  }

  function render(body, ctx) {
    var out = el('pre', { class: 'result', hidden: true });
    view = {};
    view.address = el('input', { type: 'url', class: 'browser-address', 'aria-label': 'Address', placeholder: 'Search or enter an address' });
    view.address.addEventListener('keydown', function (event) {
      if (event.key === 'Enter') navigateTo(view.address.value);
    });
    view.back = el('button', { 'aria-label': 'Back', onclick: function () { if (state.active) tabCall('browser.goBack', state.active); }, text: '←' });
    view.forward = el('button', { 'aria-label': 'Forward', onclick: function () { if (state.active) tabCall('browser.goForward', state.active); }, text: '→' });
    view.reload = el('button', {
      onclick: function () {
        if (!state.active) return;
        var nav = state.nav[state.active] || {};
        tabCall(nav.loading ? 'browser.stop' : 'browser.reload', state.active);
      },
      text: 'Reload',
    });
    view.security = el('span', { class: 'browser-security' });
    view.strip = el('div', { class: 'browser-tabs', role: 'tablist' });
    view.menu = el('div', { class: 'browser-menu', role: 'menu', hidden: true },
      menuItem('Zoom in', function () { zoomBy(1); }),
      menuItem('Zoom out', function () { zoomBy(-1); }),
      menuItem('Actual size', function () { zoomBy(0); }),
      menuItem('Open in default browser', function () {
        var nav = state.nav[state.active] || {};
        if (nav.url) tabCall('browser.openExternal', state.active, { url: nav.url });
        toggleMenu(false);
      }),
      menuItem('Clear site data', clearSiteData),
      menuItem('Close tab', function () { if (state.active) closeTab(state.active); toggleMenu(false); }));
    var menuButton = el('button', { 'aria-label': 'Browser menu', 'aria-haspopup': 'menu', onclick: function () { toggleMenu(!state.menuOpen); }, text: '⋯' });
    view.empty = el('div', { class: 'browser-empty', text: 'No tab is open.' });
    view.viewport = el('div', { class: 'browser-viewport', 'data-surface': state.surfaceId }, view.empty);
    view.geometry = el('span', { class: 'browser-geometry' });
    view.status = el('p', { class: 'hint browser-status', role: 'status' });
    view.unavailable = el('p', { class: 'hint', hidden: true });
    view.popup = el('button', {
      hidden: true,
      onclick: function () { var url = state.popupURL; state.popupURL = null; state.status = ''; newTab(url); },
      text: 'Open the popup in a new tab',
    });
    view.log = el('ol', { class: 'browser-log', 'aria-label': 'Browser events' });
    view.prompt = el('div', { class: 'row browser-prompt', role: 'alertdialog', 'aria-label': 'Camera and microphone', 'aria-describedby': 'browser-prompt-question', hidden: true });
    view.downloadsHeading = el('h3', { text: 'Downloads', hidden: true });
    view.downloads = el('ul', { class: 'list browser-downloads', 'aria-label': 'Downloads' });

    body.appendChild(view.unavailable);
    body.appendChild(el('div', { class: 'row browser-tabs-row' }, view.strip,
      el('button', { 'aria-label': 'New tab', onclick: function () { newTab('about:blank'); }, text: '+' })));
    body.appendChild(el('div', { class: 'row browser-toolbar' }, view.back, view.forward, view.reload, view.security, view.address,
      el('button', { onclick: function () { navigateTo(view.address.value); }, text: 'Go' }),
      el('span', { class: 'browser-menu-anchor' }, menuButton, view.menu)));
    body.appendChild(view.prompt);
    body.appendChild(view.viewport);
    body.appendChild(el('div', { class: 'row' }, view.status, el('span', { class: 'spacer' }), view.popup, view.geometry));
    body.appendChild(view.downloadsHeading);
    body.appendChild(view.downloads);
    body.appendChild(el('details', {}, el('summary', { text: 'Events and bridge' }),
      view.log,
      el('dl', { class: 'facts' },
        el('dt', { text: 'Window' }), el('dd', { text: String(bridge.windowId) }),
        el('dt', { text: 'Kind' }), el('dd', { text: String(bridge.kind) })),
      el('div', { class: 'row' },
        el('button', { onclick: function () { call('browser.getCapabilities').then(function (r) { showResult(out, r); }); }, text: 'Capabilities' }),
        el('button', {
          onclick: function () {
            var message = 'hello from the Engine page';
            var timestamp = Date.now();
            call('browser.agentSign', { args: { timestamp: timestamp, message: message } }).then(function (r) {
              if (!r || !r.ok) return showResult(out, r);
              return app.api('POST', '/api/pellora/desktop/worker/verify', { timestamp: timestamp, message: message, signature: r.data.signature })
                .then(function (v) { showResult(out, v); });
            }).catch(function (err) { showResult(out, err.message); });
          },
          text: 'Check worker signing',
        })),
      out));

    if (view.observer) view.observer.disconnect();
    if (window.ResizeObserver) {
      view.observer = new ResizeObserver(scheduleBounds);
      view.observer.observe(view.viewport);
    }
    refresh();
    start();
    scheduleBounds();
  }

  function showResult(pre, value) {
    pre.hidden = false;
    pre.className = 'result' + (!value || value.ok === false ? ' error' : '');
    pre.textContent = typeof value === 'string' ? value : JSON.stringify(value, null, 2);
  }

  window.PelloraBrowserPanel = Object.freeze({
    call: call,
    open: navigateTo,
    activeTab: function () { return state.active; },
    navigation: function (tabId) { return state.nav[tabId] || null; },
    addTab: addTab,
    onChange: function (fn) { listeners.push(fn); },
  });

  app.registerPanel({
    id: 'browser',
    order: 55,
    wide: true,
    title: function () { return app.t('browser'); },
    when: function (c) { return !c.compact && !!c.browser; },
    render: render,
  });
})();
