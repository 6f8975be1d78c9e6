'use strict';

const assert = require('node:assert/strict');
const { test, before, after } = require('node:test');

const { installEngine, request } = require('../test-support/helpers');
const { Agent, originOf, testSiteURL } = require('../web/agent');

let engine;
const cleanups = [];

before(async () => {
  engine = await installEngine({ after: (fn) => cleanups.push(fn) });
  await engine.start();
});

after(async () => {
  for (const fn of cleanups.reverse()) await fn();
});

function count(html, pattern) {
  return (html.match(pattern) || []).length;
}

test('the agent test site serves its form, file input, long list and popup link, with nothing from elsewhere', async () => {
  const res = await request(engine.url('/agent-test/'));
  assert.equal(res.status, 200);
  assert.match(res.headers['content-type'], /^text\/html/);
  const html = res.text;
  for (const element of [
    /<input type="text" id="fullName"/,
    /<textarea id="message"/,
    /<input type="password" id="password"/,
    /<select id="colour" name="colour">/,
    /<select id="toppings" name="toppings" multiple/,
    /<input type="checkbox" id="subscribe"/,
    /<button type="submit" id="send"[^>]*>Send form<\/button>/,
    /<input type="file" id="files" name="files" multiple>/,
    /<a id="popup" href="\/agent-test\/popup" target="_blank">/,
  ]) assert.match(html, element);
  const list = /<ol id="items"[^>]*>([\s\S]*?)<\/ol>/.exec(html);
  assert.ok(list, 'the scrollable list');
  assert.equal(count(list[1], /<li>/g), 100);
  // Plain HTML: no script, style sheet, image or frame is loaded from anywhere.
  assert.equal(count(html, /\s(src|href)="(https?:)?\/\//g), 0);
  assert.equal(count(html, /<script\s+src=/g), 0);

  const popup = await request(engine.url('/agent-test/popup'));
  assert.equal(popup.status, 200);
  assert.match(popup.text, /<title>Agent test popup<\/title>/);
});

test('the Engine page loads the agent and its panel after the browser panel', async () => {
  const page = await request(engine.url('/'));
  const order = ['/assets/app.js', '/assets/browser.js', '/assets/agent.js', '/assets/agents.js']
    .map((src) => page.text.indexOf(`<script src="${src}" defer></script>`));
  assert.ok(order.every((at, i) => at > 0 && (i === 0 || at > order[i - 1])), `script order ${order}`);
  for (const [path, marker] of [['/assets/agent.js', 'PelloraAgent'], ['/assets/agents.js', "id: 'agents'"]]) {
    const res = await request(engine.url(path));
    assert.equal(res.status, 200, path);
    assert.match(res.headers['content-type'], /^text\/javascript/);
    assert.ok(res.text.includes(marker), path);
  }
});

test('origins are compared as the desktop writes them, and the test site lives on the other loopback name', () => {
  for (const [url, origin] of [
    ['http://127.0.0.1:9700/agent-test/', 'http://127.0.0.1:9700'],
    ['HTTPS://Example.COM/a?b#c', 'https://example.com'],
    ['http://example.com:80/', 'http://example.com:80'],
    ['http://user:secret@host.test:81/x', 'http://host.test:81'],
    ['http://[::1]:8080/', 'http://[::1]:8080'],
    ['https://example.com', 'https://example.com'],
    ['about:blank', null],
    ['file:///etc/passwd', null],
    ['ftp://example.com/', null],
    ['http:///path', null],
  ]) assert.equal(originOf(url), origin, url);

  assert.equal(testSiteURL('http://localhost:9700/'), 'http://127.0.0.1:9700/agent-test/');
  assert.equal(testSiteURL('http://127.0.0.1:9700/'), 'http://localhost:9700/agent-test/');
  assert.equal(testSiteURL('https://engine.example.com/x'), 'https://engine.example.com/agent-test/');
});

// A desktop that keeps single-use references: each observation's refs are valid until the
// next action or observation. Decoys stand before each element the agent should pick.
function fakeDesktop({ refuseFrom = Infinity } = {}) {
  const elements = [
    { tag: 'html', scrollable: true, name: '' },
    { tag: 'input', type: 'password', name: 'Password' },
    { tag: 'input', type: 'text', name: 'Full name', id: 'fullName' },
    { tag: 'textarea', type: '', name: 'Message', id: 'message' },
    { tag: 'select', multiple: true, name: 'Toppings' },
    { tag: 'select', multiple: false, name: 'Favourite colour', id: 'colour' },
    { tag: 'button', type: 'submit', name: 'Send form', disabled: true },
    { tag: 'button', type: 'submit', name: 'Send form', id: 'send' },
    { tag: 'a', name: 'Open the popup page', id: 'popup' },
    { tag: 'ol', scrollable: true, name: 'Item 1 Item 2', id: 'items' },
  ];
  const calls = [];
  const acted = [];
  let observation = 0;
  let live = null;
  function answer(command, args) {
    if (calls.length >= refuseFrom) return { ok: false, error: 'agent_control_not_authorized' };
    if (command === 'browser.agentObserve') {
      observation += 1;
      live = `N${observation}`;
      return { ok: true, data: { url: 'http://127.0.0.1:1/agent-test/', title: 'T', text: '', elements: elements.map((e, i) => ({ ...e, ref: `${live}_${i}` })) } };
    }
    if (command === 'browser.agentScreenshot') return { ok: true, data: { base64: '/9j/', screenshotRef: 'S1' } };
    const consumed = live;
    live = null;
    if (!consumed || !args.ref.startsWith(`${consumed}_`)) return { ok: false, error: 'stale_element' };
    acted.push([command, elements[Number(args.ref.split('_')[1])].id, args.value]);
    return { ok: true, data: {} };
  }
  return {
    calls,
    acted,
    call(command, tabId, args, timeoutMs) {
      const response = answer(command, args);
      calls.push({ command, tabId, args, timeoutMs });
      return Promise.resolve(response);
    },
  };
}

function agentFor(desktop, extra = {}) {
  return new Agent({ tabId: 'native_tab', controlId: 'agent_1', grantEpoch: 3, call: desktop.call, ...extra });
}

test('the agent observes before every action and acts on the elements its script names', async () => {
  const desktop = fakeDesktop();
  const steps = [];
  const result = await agentFor(desktop, { onStep: (s) => steps.push(s) }).run();

  assert.deepEqual(result, { completed: true, error: null });
  assert.deepEqual(desktop.acted, [
    ['browser.agentFill', 'fullName', 'Ada Lovelace'],
    ['browser.agentSelect', 'colour', '["green"]'],
    ['browser.agentClick', 'send', undefined],
    ['browser.agentScroll', 'items', '{"x":0,"y":600}'],
    ['browser.agentPressKey', 'message', 'Tab'],
    ['browser.agentClick', 'popup', undefined],
  ]);
  assert.deepEqual(steps.map((s) => s.response.ok), desktop.calls.map(() => true));
  for (const call of desktop.calls) {
    assert.equal(call.tabId, 'native_tab');
    assert.equal(call.args.controlId, 'agent_1');
    assert.equal(call.args.grantEpoch, 3);
    assert.equal(call.timeoutMs, 30000);
  }
  assert.deepEqual(desktop.calls.slice(-2).map((c) => c.command), ['browser.agentScreenshot', 'browser.agentObserve']);
});

test('the agent ends its run when it loses the grant or a person stops it, and not on other failures', async () => {
  const refused = fakeDesktop({ refuseFrom: 3 });
  assert.deepEqual(await agentFor(refused).run(), { completed: false, error: 'agent_control_not_authorized' });
  assert.equal(refused.calls.length, 4);

  const stopping = fakeDesktop();
  let stop = false;
  const stopped = agentFor(stopping, { stopped: () => stop, onStep: () => { stop = true; } });
  assert.deepEqual(await stopped.run(), { completed: false, error: 'stopped' });
  assert.deepEqual(stopping.calls.map((c) => c.command), ['browser.agentObserve']);

  // An element the page lacks is reported and the agent goes on with the next step.
  const steps = [];
  const missing = agentFor(fakeDesktop(), { onStep: (s) => steps.push(s) });
  const result = await missing.run([
    { command: 'browser.agentClick', target: { tag: 'button', name: /^no such button$/ } },
    { command: 'browser.agentScreenshot' },
  ]);
  assert.deepEqual(result, { completed: true, error: null });
  assert.deepEqual(steps.map((s) => [s.command, s.response.ok ? 'ok' : s.response.error]), [
    ['browser.agentObserve', 'ok'],
    ['browser.agentClick', 'element_not_found'],
    ['browser.agentScreenshot', 'ok'],
  ]);
});
