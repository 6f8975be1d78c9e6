// What the browser panel and the Agents panel show of the desktop's downloads, camera and
// microphone requests and agent searches, as plain data: the panels render it, and the
// rules that decide what a person sees (which download an update belongs to, which request
// is asked next, which search result may be opened) are tested in Node without a page.
//
// Runs in the Engine page (window.PelloraBrowserServices) and in Node for its tests
// (module.exports); it touches no DOM and sends nothing to the desktop.
(function (root, factory) {
  'use strict';
  var api = factory();
  if (typeof module === 'object' && module.exports) module.exports = api;
  else root.PelloraBrowserServices = api;
})(this, function () {
  'use strict';

  // ---- downloads -------------------------------------------------------------------

  var DOWNLOAD_STATES = {
    in_progress: 'Downloading',
    complete: 'Complete',
    cancelled: 'Cancelled',
    failed: 'Failed',
  };

  function count(value) {
    return typeof value === 'number' && isFinite(value) ? value : -1;
  }

  // A download id is its tab's own (each tab counts its downloads from 1), so a download
  // is known by its tab and its id together.
  function downloadKey(tabId, downloadId) {
    return tabId + '\n' + downloadId;
  }

  // The downloads after one browser.downloadUpdated, in the order they started: an update
  // replaces its download's entry where it stands.
  function updateDownloads(list, tabId, data) {
    if (!data || typeof data.downloadId !== 'string' || data.downloadId === '' || typeof tabId !== 'string') return list;
    var key = downloadKey(tabId, data.downloadId);
    var previous = list.filter(function (d) { return d.key === key; })[0];
    var entry = {
      key: key,
      tabId: tabId,
      downloadId: data.downloadId,
      // The name is known from the first update on; an update without one keeps it.
      fileName: typeof data.fileName === 'string' && data.fileName !== '' ? data.fileName : previous ? previous.fileName : '',
      receivedBytes: Math.max(0, count(data.receivedBytes)),
      totalBytes: count(data.totalBytes),
      percent: count(data.percent),
      state: DOWNLOAD_STATES[data.state] ? data.state : 'failed',
      canReveal: data.canReveal === true,
    };
    if (!previous) return list.concat([entry]);
    return list.map(function (d) { return d.key === key ? entry : d; });
  }

  function sized(download) {
    return download.totalBytes > 0;
  }

  // Whole percent done, or null while the size is unknown.
  function downloadPercent(download) {
    if (!sized(download)) return null;
    var percent = download.percent >= 0 ? download.percent : Math.floor(download.receivedBytes * 100 / download.totalBytes);
    return Math.min(100, Math.max(0, Math.round(percent)));
  }

  function formatBytes(bytes) {
    var units = ['B', 'KB', 'MB', 'GB', 'TB'];
    var value = bytes;
    var unit = 0;
    while (value >= 1024 && unit < units.length - 1) {
      value /= 1024;
      unit += 1;
    }
    var shown = unit === 0 || value >= 100 ? String(Math.round(value)) : value.toFixed(1);
    return shown + ' ' + units[unit];
  }

  function downloadProgressText(download) {
    var percent = downloadPercent(download);
    if (percent === null) return formatBytes(download.receivedBytes);
    return formatBytes(download.receivedBytes) + ' of ' + formatBytes(download.totalBytes) + ' (' + percent + '%)';
  }

  function downloadStateText(download) {
    return DOWNLOAD_STATES[download.state];
  }

  // ---- camera and microphone -------------------------------------------------------

  // The pending requests after one browser.permissionRequested, oldest first: each is asked
  // in turn, and a request told twice is asked once.
  function queuePermission(queue, tabId, data) {
    if (!data || typeof data.requestId !== 'string' || data.requestId === '' || typeof tabId !== 'string') return queue;
    if (queue.some(function (p) { return p.requestId === data.requestId; })) return queue;
    return queue.concat([{
      requestId: data.requestId,
      tabId: tabId,
      origin: typeof data.origin === 'string' ? data.origin : '',
      camera: data.camera === true,
      microphone: data.microphone === true,
    }]);
  }

  function withoutPermission(queue, requestId) {
    return queue.filter(function (p) { return p.requestId !== requestId; });
  }

  // A closed tab's requests can no longer be answered.
  function withoutTab(queue, tabId) {
    return queue.filter(function (p) { return p.tabId !== tabId; });
  }

  function devicesAsked(request) {
    if (request.camera && request.microphone) return 'camera and microphone';
    if (request.camera) return 'camera';
    if (request.microphone) return 'microphone';
    return 'camera or microphone';
  }

  function permissionQuestion(request) {
    return (request.origin || 'A page') + ' wants to use your ' + devicesAsked(request) + '.';
  }

  // ---- agent search ----------------------------------------------------------------

  var SEARCH_ENGINES = [
    ['duckduckgo', 'DuckDuckGo'],
    ['bing', 'Bing'],
    ['google', 'Google'],
    ['google_news', 'Google News'],
  ];
  var MAX_QUERY = 1000;
  var MAX_RESULTS = 20;

  // The args of a browser.agentSearch for what a person entered, or the reason there are
  // none. The desktop checks the same; asking it only for what it would accept keeps a
  // typo from reading like a failed search. The bridge adds the profile scope.
  function searchArgs(query, maxResults, preferredEngine) {
    var trimmed = String(query || '').trim();
    if (trimmed === '') return { error: 'Enter something to search for.' };
    if (trimmed.length > MAX_QUERY) return { error: 'A search is at most ' + MAX_QUERY + ' characters long.' };
    var wanted = Number(maxResults);
    if (!Number.isInteger(wanted) || wanted < 1 || wanted > MAX_RESULTS) {
      return { error: 'Ask for 1 to ' + MAX_RESULTS + ' results.' };
    }
    var args = { query: trimmed, maxResults: wanted };
    if (preferredEngine) {
      var known = SEARCH_ENGINES.some(function (e) { return e[0] === preferredEngine; });
      if (!known) return { error: 'Unknown search engine: ' + preferredEngine };
      args.preferredEngine = preferredEngine;
    }
    return { args: args };
  }

  function text(value) {
    return typeof value === 'string' ? value : '';
  }

  // Only web addresses become links a person can open in the browser.
  function openable(url) {
    return /^https?:\/\/[^\s]+$/i.test(url);
  }

  // The results of a search's outcome ({query, engine, source, results: [{title, url,
  // snippet, …}], tookMs}); whatever else the tool printed is not shown.
  function searchResults(outcome) {
    if (!outcome || typeof outcome !== 'object' || !Array.isArray(outcome.results)) return [];
    return outcome.results.filter(function (r) {
      return r && typeof r === 'object' && (text(r.title) !== '' || text(r.url) !== '');
    }).map(function (r) {
      var url = text(r.url);
      return { title: text(r.title) || url, url: url, snippet: text(r.snippet), openable: openable(url) };
    });
  }

  return {
    DOWNLOAD_STATES: DOWNLOAD_STATES,
    updateDownloads: updateDownloads,
    downloadPercent: downloadPercent,
    downloadProgressText: downloadProgressText,
    downloadStateText: downloadStateText,
    formatBytes: formatBytes,
    queuePermission: queuePermission,
    withoutPermission: withoutPermission,
    withoutTab: withoutTab,
    permissionQuestion: permissionQuestion,
    SEARCH_ENGINES: SEARCH_ENGINES,
    searchArgs: searchArgs,
    searchResults: searchResults,
  };
});
