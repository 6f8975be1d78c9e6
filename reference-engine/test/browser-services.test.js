'use strict';

const assert = require('node:assert/strict');
const path = require('path');
const { test } = require('node:test');

const { ENGINE_SRC, installEngine, request, run } = require('../test-support/helpers');
const services = require('../web/browser-services');

const CLI = path.join(ENGINE_SRC, 'bin/desktop-search-cli.js');

function searchTool(request) {
  return run(process.execPath, [CLI], {
    input: JSON.stringify(request),
    env: { PELLORA_DIR: ENGINE_SRC, PELLORA_DESKTOP_SEARCH_PROFILE_ROOT: '' },
  });
}

function update(fields) {
  return Object.assign({ downloadId: '1', fileName: 'report.pdf', receivedBytes: 0, totalBytes: 2048, percent: 0,
    state: 'in_progress', canReveal: false }, fields);
}

test('downloads are told apart by tab and id, and an update replaces its download where it stands', () => {
  let list = [];
  list = services.updateDownloads(list, 'tab_a', update({}));
  list = services.updateDownloads(list, 'tab_b', update({ fileName: 'photo.jpg' }));  // the other tab's download "1"
  list = services.updateDownloads(list, 'tab_a', update({ downloadId: '2', fileName: 'notes.txt' }));
  list = services.updateDownloads(list, 'tab_a', update({ fileName: '', receivedBytes: 2048, percent: 100,
    state: 'complete', canReveal: true }));
  assert.deepEqual(list.map((d) => [d.tabId, d.downloadId, d.fileName, d.state, d.canReveal]), [
    ['tab_a', '1', 'report.pdf', 'complete', true],
    ['tab_b', '1', 'photo.jpg', 'in_progress', false],
    ['tab_a', '2', 'notes.txt', 'in_progress', false],
  ]);

  // Updates the panel cannot place change nothing; a state it does not know is a failure.
  for (const [tabId, data] of [['tab_a', null], ['tab_a', { fileName: 'x' }], ['tab_a', update({ downloadId: '' })],
    [undefined, update({})]]) {
    assert.equal(services.updateDownloads(list, tabId, data), list);
  }
  const odd = services.updateDownloads([], 'tab_a', update({ state: 'interrupted' }));
  assert.equal(odd[0].state, 'failed');
  assert.equal(services.downloadStateText(odd[0]), 'Failed');
});

test('progress shows received of total and whole percent when the size is known, else bytes alone', () => {
  const cases = [
    [{ receivedBytes: 524288, totalBytes: 1048576, percent: 50 }, 50, '512 KB of 1.0 MB (50%)'],
    // The desktop's percent is missing: the panel works it out.
    [{ receivedBytes: 1536, totalBytes: 4096, percent: -1 }, 37, '1.5 KB of 4.0 KB (37%)'],
    [{ receivedBytes: 900, totalBytes: 900, percent: 100 }, 100, '900 B of 900 B (100%)'],
    // Size unknown (-1 or 0): no percent, and no bar that claims one.
    [{ receivedBytes: 3 * 1048576, totalBytes: -1, percent: -1 }, null, '3.0 MB'],
    [{ receivedBytes: 10, totalBytes: 0, percent: 0 }, null, '10 B'],
  ];
  for (const [fields, percent, text] of cases) {
    const [download] = services.updateDownloads([], 'tab', update(fields));
    assert.equal(services.downloadPercent(download), percent, text);
    assert.equal(services.downloadProgressText(download), text);
  }
});

test('camera and microphone requests are asked oldest first, once each, and leave with their answer or tab', () => {
  let queue = [];
  queue = services.queuePermission(queue, 'tab_a', { requestId: 'r1', origin: 'https://a.test', camera: true, microphone: false });
  queue = services.queuePermission(queue, 'tab_b', { requestId: 'r2', origin: 'https://b.test', camera: true, microphone: true });
  queue = services.queuePermission(queue, 'tab_a', { requestId: 'r1', origin: 'https://a.test', camera: true, microphone: false });
  queue = services.queuePermission(queue, 'tab_a', { requestId: 'r3', origin: 'https://a.test', camera: false, microphone: true });
  queue = services.queuePermission(queue, 'tab_a', { origin: 'https://a.test', camera: true });  // no id: cannot be answered
  assert.deepEqual(queue.map((p) => p.requestId), ['r1', 'r2', 'r3']);
  assert.deepEqual(queue.map(services.permissionQuestion), [
    'https://a.test wants to use your camera.',
    'https://b.test wants to use your camera and microphone.',
    'https://a.test wants to use your microphone.',
  ]);
  assert.deepEqual(services.withoutPermission(queue, 'r2').map((p) => p.requestId), ['r1', 'r3']);
  assert.deepEqual(services.withoutTab(queue, 'tab_a').map((p) => p.requestId), ['r2']);
});

test('the panel asks the search tool exactly for what the tool accepts', async () => {
  const cases = [
    [' tides \n', 5, '', { query: 'tides', maxResults: 5 }],
    ['tides', '20', 'google_news', { query: 'tides', maxResults: 20, preferredEngine: 'google_news' }],
    ['x'.repeat(1000), 1, 'bing', { query: 'x'.repeat(1000), maxResults: 1, preferredEngine: 'bing' }],
    [' \n\t ', 5, '', null],
    ['x'.repeat(1001), 5, '', null],
    ['tides', 0, '', null],
    ['tides', 21, '', null],
    ['tides', 2.5, '', null],
    ['tides', '', '', null],
    ['tides', 5, 'yahoo', null],
  ];
  for (const [query, maxResults, engine, expected] of cases) {
    const built = services.searchArgs(query, maxResults, engine);
    const label = JSON.stringify([query.slice(0, 12), maxResults, engine]);
    if (expected === null) {
      assert.equal(typeof built.error, 'string', label);
      assert.equal(built.args, undefined, label);
      const refused = await searchTool({ query, maxResults: Number(maxResults), preferredEngine: engine || undefined });
      assert.notEqual(refused.status, 0, `the tool refuses ${label} too`);
    } else {
      assert.deepEqual(built.args, expected, label);
      const answered = await searchTool(built.args);
      assert.equal(answered.status, 0, `${label}: ${answered.stderr}`);
    }
  }
});

test('results are read from the search tool\'s outcome; only web addresses can be opened', async () => {
  const answered = await searchTool({ query: 'sourdough starter', maxResults: 2 });
  const { outcome } = JSON.parse(answered.stdout);
  const results = services.searchResults(outcome);
  assert.equal(results.length, 2);
  assert.deepEqual(Object.keys(results[0]), ['title', 'url', 'snippet', 'openable']);
  assert.equal(results[0].title, 'Sourdough starter basics');
  assert.equal(results[0].snippet, outcome.results[0].snippet);
  assert.ok(results[0].snippet.length > 0);
  assert.equal(results[0].openable, true);

  // An outcome without results (the desktop answers null for a tool that printed none).
  for (const empty of [null, {}, { results: 'none' }, { padding: 'x' }]) assert.deepEqual(services.searchResults(empty), []);
  const mixed = services.searchResults({ results: [
    { title: 'Script', url: 'javascript:alert(1)', snippet: 's' },
    { url: 'https://example.org/untitled' },
    null, 'text', { snippet: 'neither title nor address' },
    { title: 'Spaced', url: 'https://example.org/a b' },
  ] });
  assert.deepEqual(mixed.map((r) => [r.title, r.openable]), [
    ['Script', false], ['https://example.org/untitled', true], ['Spaced', false],
  ]);
});

test('the Engine page loads these rules before the browser panel that uses them', async (t) => {
  const engine = await installEngine(t);
  await engine.start();
  const page = await request(engine.url('/'));
  const at = (src) => page.text.indexOf(`<script src="${src}" defer></script>`);
  assert.ok(at('/assets/browser-services.js') > 0 && at('/assets/browser-services.js') < at('/assets/browser.js'), page.text);
  const res = await request(engine.url('/assets/browser-services.js'));
  assert.equal(res.status, 200);
  assert.match(res.headers['content-type'], /^text\/javascript/);
  assert.ok(res.text.includes('root.PelloraBrowserServices = api'));
});
