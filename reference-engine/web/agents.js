// The Agents panel: lets a person watch a scripted agent work in the native browser. The
// agent asks for control of the browser panel's current tab; the panel shows the request
// with the expiry a grant would carry and Grant and Deny buttons; once granted, the agent
// runs its script (web/agent.js) and every step is listed with the desktop's answer. "Stop
// agent" revokes the grant, after which the agent's commands can be tried again to see
// them refused. Popups the agent's clicks open are opened as tabs under the same grant.
// Below, a search box runs the desktop's agent search (when the desktop offers it) and
// lists what it found; "Stop" ends a search that takes too long.
(function () {
  'use strict';
  var app = window.PelloraApp;
  var browser = window.PelloraBrowserPanel;  // present only where the desktop hosts a browser
  var Agent = window.PelloraAgent;
  var services = window.PelloraBrowserServices;
  if (!app || !browser || !Agent || !services) return;
  var el = app.el;

  var STATE_TEXT = {
    authorized: 'The agent controls this tab.',
    pending: 'The agent is waiting for your answer.',
    ordinary: 'No agent controls this tab.',
  };

  var epoch = 0;          // grant epochs only grow within this page
  var session = null;     // the agent's current or last run
  var control = { tabId: null, state: 'ordinary', controlId: '' };
  var view = null;
  var started = false;

  // The desktop gives a search up after 50 seconds; the page waits a little longer for
  // that answer (the bridge's longest wait).
  var SEARCH_TIMEOUT_MS = 60000;
  var DEFAULT_RESULTS = 5;
  // available: null until the desktop said, then whether it offers agent search.
  var search = { available: null, checking: false, running: false, stopping: false, note: '', results: [] };

  // ---- bridge ----------------------------------------------------------------------

  function send(command, tabId, args, timeoutMs) {
    var fields = { tabId: tabId, args: args || {} };
    if (timeoutMs) fields.timeoutMs = timeoutMs;
    return browser.call(command, fields);
  }

  // ---- control ---------------------------------------------------------------------

  function currentTab() {
    var tabId = browser.activeTab();
    var nav = tabId ? browser.navigation(tabId) : null;
    return { tabId: tabId, nav: nav, origin: nav ? Agent.originOf(nav.url) : null };
  }

  function note(text) {
    if (session) session.note = text;
    else if (view) view.note.textContent = text;
    refresh();
  }

  function start() {
    var tab = currentTab();
    if (!tab.tabId || !tab.origin) return note('Open a web page in the browser first (the test site, for instance).');
    var controlId = Agent.newControlId(function (n) { return crypto.getRandomValues(new Uint8Array(n)); });
    send('browser.agentPending', tab.tabId, { controlId: controlId, origin: tab.origin }).then(function (r) {
      if (!r || !r.ok) return note('The desktop refused the request: ' + errorOf(r));
      session = {
        tabId: tab.tabId, controlId: controlId, origin: tab.origin, phase: 'asking', grantEpoch: 0,
        agent: null, agentRunning: false, steps: [], afterStop: [], popups: [], screenshot: null, pageText: '', note: '',
      };
      watch(tab.tabId);
      refresh();
    });
  }

  function grant() {
    if (!session || session.phase !== 'asking') return;
    epoch += 1;
    var grantEpoch = epoch;
    var args = {
      controlId: session.controlId, origin: session.origin, grantEpoch: grantEpoch,
      expiresAtMs: Date.now() + Agent.GRANT_MINUTES * 60000,
    };
    session.phase = 'granting';
    refresh();
    send('browser.agentGrant', session.tabId, args).then(function (r) {
      if (!r || !r.ok) {
        session.phase = 'refused';
        return note('The grant was refused: ' + errorOf(r));
      }
      session.grantEpoch = grantEpoch;
      run(session);
    });
  }

  function deny() {
    if (!session || session.phase !== 'asking') return;
    session.phase = 'denied';
    send('browser.agentRevoke', session.tabId, { controlId: session.controlId }).then(function (r) {
      note(r && r.ok ? 'You denied the request.' : 'Denying failed: ' + errorOf(r));
    });
  }

  // Stopping ends the grant in the agent's tab and in every popup tab it adopted: the
  // agent keeps no control anywhere once a person stopped it.
  function stop() {
    if (!session || (session.phase !== 'running' && session.phase !== 'finished')) return;
    var s = session;
    s.phase = 'stopped';
    var tabs = [s.tabId].concat(s.popups.filter(function (p) { return p.tabId; }).map(function (p) { return p.tabId; }));
    Promise.all(tabs.map(function (tabId) {
      return send('browser.agentRevoke', tabId, { controlId: s.controlId });
    })).then(function (answers) {
      var failed = answers.filter(function (r) { return !r || !r.ok; });
      note(failed.length === 0 ? 'You stopped the agent; its grant has ended.' : 'Stopping failed: ' + errorOf(failed[0]));
    });
  }

  function run(s) {
    s.phase = 'running';
    s.agent = new Agent.Agent({
      tabId: s.tabId,
      controlId: s.controlId,
      grantEpoch: s.grantEpoch,
      call: send,
      onStep: function (step) { record(s, s.phase === 'stopped' && !s.agentRunning ? s.afterStop : s.steps, step); },
      stopped: function () { return s.phase === 'stopped'; },
    });
    s.agentRunning = true;
    refresh();
    s.agent.run().then(function (result) {
      s.agentRunning = false;
      if (s.phase === 'running') {
        s.phase = 'finished';
        s.note = result.completed ? 'The agent finished its script. Stop it to end its grant.' : 'The agent lost control: ' + result.error;
      }
      refresh();
    });
  }

  function tryAgain() {
    if (!session || session.phase !== 'stopped' || session.agentRunning) return;
    session.afterStop = [];
    session.agent.tryEveryCommand().then(refresh);
    refresh();
  }

  // ---- what the agent did ----------------------------------------------------------

  function record(s, list, step) {
    var r = step.response;
    if (r.ok && r.data && step.command === 'browser.agentScreenshot') s.screenshot = r.data;
    if (r.ok && r.data && step.command === 'browser.agentObserve') s.pageText = String(r.data.text || '');
    list.push(step);
    refresh();
  }

  function errorOf(r) {
    return r && r.error ? r.error : 'no answer';
  }

  function shortName(command) {
    var name = command.replace(/^browser\.agent/, '');
    return name.charAt(0).toLowerCase() + name.slice(1);
  }

  function clip(text, n) {
    text = String(text);
    return text.length > n ? text.slice(0, n) + '…' : text;
  }

  function describeArgs(args) {
    var parts = [];
    if (args.ref) parts.push('ref ' + args.ref);
    if (args.target) parts.push('looked for ' + args.target);
    if (args.value !== undefined && args.value !== '') parts.push('value ' + clip(args.value, 60));
    return parts.join(' · ');
  }

  function describeData(command, data) {
    if (!data) return '';
    switch (command) {
      case 'browser.agentObserve': return (data.elements || []).length + ' elements · ' + (data.title || data.url || '');
      case 'browser.agentScreenshot': return data.base64.length + ' characters of JPEG · ' + data.screenshotRef;
      case 'browser.agentClick':
      case 'browser.agentClickAt': return 'actionId ' + data.actionId + ' · popupExpected ' + data.popupExpected;
      case 'browser.agentFill': return 'text ' + clip(data.text, 60);
      case 'browser.agentSelect': return 'values ' + (data.values || []).join(', ');
      case 'browser.agentScroll': return 'scroll ' + (data.scroll ? data.scroll.x + ', ' + data.scroll.y : '');
      case 'browser.agentPressKey': return 'key ' + data.key;
      case 'browser.agentUpload': return (data.files || []).map(function (f) { return f.name + ' ' + f.size; }).join(', ');
      default: return '';
    }
  }

  function stepItem(phase, step) {
    var r = step.response;
    var outcome = r.ok ? 'ok' : errorOf(r);
    var answer = r.ok ? 'ok' + (r.data ? ' · ' + describeData(step.command, r.data) : '') : 'error ' + outcome;
    var args = describeArgs(step.args);
    return el('li', { class: 'agent-step' + (r.ok ? '' : ' failed'), 'data-phase': phase, 'data-command': step.command, 'data-outcome': outcome },
      el('strong', { text: shortName(step.command) }),
      args ? el('span', { class: 'agent-args', text: ' ' + args }) : null,
      el('span', { text: ' → ' + answer }));
  }

  // ---- popups ----------------------------------------------------------------------

  // A popup the agent's click opened becomes a tab of its own under the agent's grant:
  // created with the click's proof, then adopted, then shown in the browser's tab strip.
  function openPopup(s, data) {
    var popup = { url: data.url, tabId: '', outcome: 'opening', state: '' };
    s.popups.push(popup);
    refresh();
    var proof = { controlId: data.agentControlId, actionId: data.agentActionId, grantEpoch: data.agentGrantEpoch };
    browser.call('browser.createTab', { args: { url: data.url, agentPopup: Object.assign({ parentTabId: s.tabId }, proof) } })
      .then(function (created) {
        if (!created || !created.ok) return created;
        popup.tabId = created.data.tabId;
        return send('browser.agentAdoptChild', popup.tabId, Object.assign({ parentTabId: s.tabId }, proof));
      })
      .then(function (adopted) {
        popup.outcome = adopted && adopted.ok ? 'adopted' : errorOf(adopted);
        refresh();
        if (popup.outcome === 'adopted') browser.addTab(popup.tabId);
      });
  }

  // ---- events ----------------------------------------------------------------------

  // The state line follows one tab: the agent's once it asked for one, else the current tab.
  function watch(tabId) {
    if (control.tabId === tabId) return;
    control = { tabId: tabId, state: 'ordinary', controlId: '' };
    if (!tabId) return refresh();
    send('browser.agentStatus', tabId, {}).then(function (r) {
      if (control.tabId !== tabId || !r || !r.ok) return;
      control.state = r.data.state;
      control.controlId = r.data.controlId || '';
      refresh();
    });
  }

  function controlChanged(tabId, data) {
    if (tabId === control.tabId) {
      control.state = data.state;
      control.controlId = data.controlId || '';
    }
    (session ? session.popups : []).forEach(function (p) {
      if (p.tabId === tabId) p.state = data.state;
    });
    refresh();
  }

  function onEvent(event) {
    if (!event || !event.tabId) return;
    var data = event.data || {};
    if (event.type === 'browser.agentControlChanged') controlChanged(event.tabId, data);
    if (event.type === 'browser.popupRequested' && session && session.phase === 'running' &&
        event.tabId === session.tabId && data.agentActionId && data.agentControlId === session.controlId) {
      openPopup(session, data);
    }
  }

  function followBrowser() {
    watch(session ? session.tabId : browser.activeTab());
    refresh();
  }

  // ---- agent search ----------------------------------------------------------------

  var UNAVAILABLE = 'Agent search is not available in this desktop application.';

  function checkSearch() {
    if (search.available !== null || search.checking) return;
    search.checking = true;
    browser.call('browser.getCapabilities').then(function (r) {
      search.checking = false;
      search.available = !!(r && r.ok && r.data && r.data.agentSearchAvailable === true);
      refreshSearch();
    });
  }

  // A desktop that reports search but does not know the command has none after all.
  function searchMissing(r) {
    if (!r || r.error !== 'unknown_command') return false;
    search.available = false;
    search.note = '';
    return true;
  }

  function runSearch() {
    if (search.running || !view) return;
    var built = services.searchArgs(view.query.value, view.maxResults.value, view.engine.value);
    if (built.error) {
      search.note = built.error;
      return refreshSearch();
    }
    search.running = true;
    search.stopping = false;
    search.results = [];
    search.note = 'Searching for “' + built.args.query + '”…';
    refreshSearch();
    browser.call('browser.agentSearch', { args: built.args, timeoutMs: SEARCH_TIMEOUT_MS }).then(function (r) {
      var stopped = search.stopping;
      search.running = false;
      search.stopping = false;
      if (searchMissing(r)) return refreshSearch();
      if (r && r.ok) {
        search.results = services.searchResults(r.data);
        search.note = search.results.length === 0 ? 'Nothing found for “' + built.args.query + '”.'
          : search.results.length + (search.results.length === 1 ? ' result' : ' results') + ' for “' + built.args.query + '”.';
      } else {
        // A stopped search ends as a failed one.
        search.note = stopped ? 'You stopped the search.' : 'The search failed: ' + errorOf(r);
      }
      refreshSearch();
    });
  }

  function stopSearch() {
    if (!search.running || search.stopping) return;
    search.stopping = true;
    search.note = 'Stopping the search…';
    refreshSearch();
    browser.call('browser.agentSearchStop', { args: {} }).then(function (r) {
      if (searchMissing(r)) return refreshSearch();
      if (!r || !r.ok) {
        search.stopping = false;
        search.note = 'Stopping the search failed: ' + errorOf(r);
      }
      refreshSearch();
    });
  }

  function resultItem(result) {
    return el('li', { class: 'agent-search-result' },
      el('strong', { text: result.title }),
      result.openable
        ? el('button', { 'aria-label': 'Open ' + result.title + ' in the browser', onclick: function () { browser.open(result.url); }, text: 'Open' })
        : null,
      el('small', { class: 'agent-search-url', text: result.url }),
      result.snippet ? el('span', { class: 'agent-search-snippet', text: result.snippet }) : null);
  }

  function refreshSearch() {
    if (!view) return;
    var v = view;
    v.searchForm.hidden = search.available !== true;
    v.searchUnavailable.hidden = search.available !== false;
    v.searchButton.disabled = search.running;
    v.searchStop.disabled = !search.running || search.stopping;
    v.searchNote.textContent = search.available === null ? 'Asking the desktop whether it offers agent search…' : search.note;
    v.searchNote.setAttribute('data-running', search.running ? 'true' : 'false');
    fill(v.searchResults, search.available === true ? search.results.map(resultItem) : []);
  }

  function renderSearch(body) {
    view.query = el('input', { type: 'search', maxlength: '1000', placeholder: 'What should the agent look up?', 'aria-label': 'Search query' });
    view.maxResults = el('input', { type: 'number', min: '1', max: '20', value: String(DEFAULT_RESULTS), style: 'max-width:80px', 'aria-label': 'Number of results' });
    view.engine = el('select', { 'aria-label': 'Search engine' }, el('option', { value: '', text: 'Any engine' }));
    services.SEARCH_ENGINES.forEach(function (e) { view.engine.appendChild(el('option', { value: e[0], text: e[1] })); });
    view.searchButton = el('button', { class: 'primary', type: 'submit', text: 'Search' });
    view.searchStop = el('button', { type: 'button', onclick: stopSearch, text: 'Stop' });
    view.searchForm = el('form', { class: 'row agent-search', role: 'search', 'aria-label': 'Agent search', hidden: true },
      view.query, view.maxResults, view.engine, view.searchButton, view.searchStop);
    view.searchForm.addEventListener('submit', function (event) {
      event.preventDefault();
      runSearch();
    });
    view.searchUnavailable = el('p', { class: 'hint agent-search-unavailable', hidden: true, text: UNAVAILABLE });
    view.searchNote = el('p', { class: 'hint agent-search-note', role: 'status' });
    view.searchResults = el('ol', { class: 'agent-search-results', 'aria-label': 'Search results' });

    body.appendChild(el('h3', { text: 'Web search for agents' }));
    body.appendChild(view.searchUnavailable);
    body.appendChild(view.searchForm);
    body.appendChild(view.searchNote);
    body.appendChild(view.searchResults);
    refreshSearch();
    checkSearch();
  }

  // ---- view ------------------------------------------------------------------------

  function refresh() {
    if (!view) return;
    var v = view;
    var tab = currentTab();
    v.tab.textContent = tab.nav ? 'Current tab: ' + (tab.nav.title || 'Untitled') + ' · ' + (tab.nav.url || '') : 'No tab is open.';
    v.tab.setAttribute('data-url', tab.nav ? tab.nav.url || '' : '');
    v.tab.setAttribute('data-loading', tab.nav && tab.nav.loading ? 'true' : 'false');
    v.state.setAttribute('data-state', control.state);
    v.state.textContent = 'Control: ' + control.state + (control.controlId ? ' (' + control.controlId + ')' : '') + '. ' + (STATE_TEXT[control.state] || '');

    var phase = session ? session.phase : 'idle';
    var busy = phase === 'asking' || phase === 'granting' || phase === 'running' || phase === 'finished';
    v.start.disabled = busy;
    v.stop.disabled = phase !== 'running' && phase !== 'finished';
    v.request.hidden = phase !== 'asking';
    if (session) {
      v.requestText.textContent = 'The agent ' + session.controlId + ' asks to control ' + session.origin +
        ' in this tab. Granting lets it act there for ' + Agent.GRANT_MINUTES + ' minutes (until ' +
        new Date(Date.now() + Agent.GRANT_MINUTES * 60000).toLocaleTimeString() + ').';
      v.note.textContent = session.note;
    }
    v.note.setAttribute('data-phase', phase);
    v.retry.hidden = phase !== 'stopped';
    v.retry.disabled = !!(session && session.agentRunning);

    fill(v.steps, session ? session.steps.map(function (s) { return stepItem('run', s); }) : []);
    fill(v.afterStop, session ? session.afterStop.map(function (s) { return stepItem('after-stop', s); }) : []);
    v.afterStopHeading.hidden = !session || session.afterStop.length === 0;
    fill(v.popups, session ? session.popups.map(function (p) {
      return el('li', { 'data-tab-id': p.tabId, 'data-outcome': p.outcome, 'data-state': p.state },
        p.url + (p.tabId ? ' · tab ' + p.tabId : '') + ' · ' + p.outcome + (p.state ? ' · control: ' + p.state : ''));
    }) : []);
    v.popupsHeading.hidden = !session || session.popups.length === 0;
    var shot = session ? session.screenshot : null;
    v.screenshot.hidden = !shot;
    if (shot && v.screenshot.getAttribute('data-screenshot-ref') !== shot.screenshotRef) {
      v.screenshot.setAttribute('data-screenshot-ref', shot.screenshotRef);
      v.screenshot.src = 'data:image/jpeg;base64,' + shot.base64;
    }
    v.pageText.hidden = !(session && session.pageText);
    v.pageText.textContent = session ? session.pageText : '';
  }

  function fill(list, items) {
    list.textContent = '';
    items.forEach(function (item) { list.appendChild(item); });
  }

  function render(body) {
    view = {};
    view.tab = el('p', { class: 'hint agent-tab' });
    view.start = el('button', { class: 'primary', onclick: start, text: 'Start agent' });
    view.stop = el('button', { onclick: stop, text: 'Stop agent' });
    view.state = el('p', { class: 'agent-state', role: 'status' });
    view.requestText = el('span', { class: 'grow' });
    view.request = el('div', { class: 'row agent-request', role: 'alert', hidden: true }, view.requestText,
      el('button', { class: 'primary', onclick: grant, text: 'Grant' }),
      el('button', { onclick: deny, text: 'Deny' }));
    view.note = el('p', { class: 'hint agent-note' });
    view.steps = el('ol', { class: 'agent-steps', 'aria-label': 'Agent steps' });
    view.screenshot = el('img', { class: 'agent-screenshot', alt: 'What the agent saw', hidden: true });
    view.pageText = el('pre', { class: 'result agent-page-text', hidden: true });
    view.popupsHeading = el('h3', { text: 'Popups', hidden: true });
    view.popups = el('ul', { class: 'agent-popups' });
    view.retry = el('button', { onclick: tryAgain, hidden: true, text: 'Try the ended grant again' });
    view.afterStopHeading = el('h3', { text: 'After the stop', hidden: true });
    view.afterStop = el('ol', { class: 'agent-steps', 'aria-label': 'Agent steps after the stop' });

    body.appendChild(el('p', { class: 'hint', text: 'A scripted agent asks for control of the browser\'s current tab, then fills in, selects, clicks, scrolls, presses a key and takes a screenshot there.' }));
    body.appendChild(view.tab);
    body.appendChild(el('div', { class: 'row' }, view.start,
      el('button', { onclick: function () { browser.open(Agent.testSiteURL(location.href)); }, text: 'Open the test site' }),
      view.stop, view.retry));
    body.appendChild(view.state);
    body.appendChild(view.request);
    body.appendChild(view.note);
    body.appendChild(view.steps);
    body.appendChild(view.popupsHeading);
    body.appendChild(view.popups);
    body.appendChild(view.screenshot);
    body.appendChild(view.pageText);
    body.appendChild(view.afterStopHeading);
    body.appendChild(view.afterStop);
    renderSearch(body);

    if (!started) {
      started = true;
      window.addEventListener('pellora:browser-event', function (event) { onEvent(event.detail); });
      browser.onChange(followBrowser);
    }
    followBrowser();
    refresh();
  }

  app.registerPanel({
    id: 'agents',
    order: 56,
    wide: true,
    title: function () { return 'Agents'; },
    when: function (c) { return !c.compact && !!c.browser; },
    render: render,
  });
})();
