// A scripted agent (no model) that operates one native browser tab under a grant: it
// observes the page, picks the element it needs from the observation, acts on it, and
// reports every step with the desktop's answer. References in an observation are
// single-use, so every action is preceded by a fresh observation.
//
// Runs in the Engine page (window.PelloraAgent) and in Node for its tests (module.exports);
// it touches no DOM and talks to the desktop only through the `call` function it is given.
(function (root, factory) {
  'use strict';
  var api = factory();
  if (typeof module === 'object' && module.exports) module.exports = api;
  else root.PelloraAgent = api;
})(this, function () {
  'use strict';

  var GRANT_MINUTES = 10;
  // Observing and capturing go through the page's renderer, which can be slow on a busy
  // machine; the bridge's default of five seconds is too short for them.
  var COMMAND_TIMEOUT_MS = 30000;
  var NOT_AUTHORIZED = 'agent_control_not_authorized';

  // What the agent does on the test site, in order. Each element action names the element
  // it wants by what the observation tells about it.
  var SCRIPT = [
    { command: 'browser.agentFill', target: { tag: 'input', type: 'text', name: /^full name$/i }, value: 'Ada Lovelace' },
    { command: 'browser.agentSelect', target: { tag: 'select', multiple: false, name: /colour/i }, value: JSON.stringify(['green']) },
    { command: 'browser.agentClick', target: { tag: 'button', name: /^send form$/i } },
    { command: 'browser.agentScroll', target: { tag: 'ol', scrollable: true }, value: JSON.stringify({ x: 0, y: 600 }) },
    { command: 'browser.agentPressKey', target: { tag: 'textarea' }, value: 'Tab' },
    { command: 'browser.agentClick', target: { tag: 'a', name: /popup/i } },
    { command: 'browser.agentScreenshot' },
    { command: 'browser.agentObserve' },
  ];

  // The page commands an agent may send while it holds a grant, with arguments that are
  // well-formed apart from the grant itself.
  var PAGE_COMMANDS = [
    'browser.agentObserve', 'browser.agentScreenshot', 'browser.agentClick', 'browser.agentClickAt',
    'browser.agentScroll', 'browser.agentPressKey', 'browser.agentSelect', 'browser.agentUpload',
    'browser.agentFill',
  ];

  // The origin of a URL as the desktop compares it: lower-case scheme and host, and the
  // port only when the URL names one. Null for anything that is not http or https.
  function originOf(url) {
    var m = /^([A-Za-z][A-Za-z0-9+.-]*):\/\/(?:[^@/?#]*@)?(\[[^\]/?#]*\]|[^:/?#]*)(?::(\d+))?(?:[/?#]|$)/.exec(String(url || ''));
    if (!m) return null;
    var scheme = m[1].toLowerCase();
    if ((scheme !== 'http' && scheme !== 'https') || m[2] === '') return null;
    return scheme + '://' + m[2].toLowerCase() + (m[3] !== undefined ? ':' + m[3] : '');
  }

  // The test site of the Engine at `pageURL`, under the other loopback name so that it is
  // another origin than the Engine's own page; an Engine reached by any other name serves
  // it from its own origin.
  function testSiteURL(pageURL) {
    var url = new URL('/agent-test/', pageURL);
    if (url.hostname === 'localhost') url.hostname = '127.0.0.1';
    else if (url.hostname === '127.0.0.1') url.hostname = 'localhost';
    return url.href;
  }

  // A fresh control id: "agent_" and 32 hexadecimal digits from `randomBytes(16)`.
  function newControlId(randomBytes) {
    var hex = Array.prototype.map.call(randomBytes(16), function (b) {
      return (b < 16 ? '0' : '') + b.toString(16);
    }).join('');
    return 'agent_' + hex;
  }

  function matches(element, want) {
    return Object.keys(want).every(function (key) {
      var expected = want[key];
      if (expected instanceof RegExp) return expected.test(String(element[key] === undefined ? '' : element[key]));
      return element[key] === expected;
    });
  }

  // The first element of an observation that fits `want`, or null.
  function findElement(observation, want) {
    var elements = observation && Array.isArray(observation.elements) ? observation.elements : [];
    for (var i = 0; i < elements.length; i += 1) {
      if (!elements[i].disabled && matches(elements[i], want)) return elements[i];
    }
    return null;
  }

  // One agent working in one tab under one grant. `call(command, tabId, args, timeoutMs)`
  // sends a bridge request and resolves with its answer; `onStep(step)` hears each step
  // ({command, args, response}); `stopped()` says whether a person stopped the agent.
  function Agent(options) {
    this.tabId = options.tabId;
    this.controlId = options.controlId;
    this.grantEpoch = options.grantEpoch;
    this.call = options.call;
    this.onStep = options.onStep || function () {};
    this.stopped = options.stopped || function () { return false; };
    this.lastRef = '';
    this.lastScreenshotRef = '';
  }

  Agent.prototype.send = function (command, extra) {
    var self = this;
    var args = Object.assign({ controlId: this.controlId, grantEpoch: this.grantEpoch }, extra || {});
    return Promise.resolve(this.call(command, this.tabId, args, COMMAND_TIMEOUT_MS)).then(function (response) {
      var answer = response || { ok: false, error: 'no_answer' };
      self.remember(command, answer);
      self.onStep({ command: command, args: args, response: answer });
      return answer;
    });
  };

  Agent.prototype.remember = function (command, answer) {
    if (!answer.ok || !answer.data) return;
    if (command === 'browser.agentScreenshot') this.lastScreenshotRef = answer.data.screenshotRef || '';
  };

  // Observes, then acts on the element the step wants. A missing element is reported as a
  // step of its own, so a person sees what the agent looked for.
  Agent.prototype.act = function (step) {
    var self = this;
    return this.send('browser.agentObserve').then(function (observed) {
      if (!observed.ok || self.stopped()) return observed;
      var element = findElement(observed.data, step.target);
      if (!element) {
        var missing = { ok: false, error: 'element_not_found' };
        self.onStep({ command: step.command, args: { target: JSON.stringify(step.target, regexpAsText) }, response: missing });
        return missing;
      }
      self.lastRef = element.ref;
      var extra = { ref: element.ref };
      if (step.value !== undefined) extra.value = step.value;
      return self.send(step.command, extra);
    });
  };

  // Runs the script to its end. A failed step does not end the run (a person should see
  // every step); losing the grant or being stopped does. Resolves with
  // {completed, error}.
  Agent.prototype.run = function (script) {
    var self = this;
    var steps = (script || SCRIPT).slice();
    function next() {
      if (self.stopped()) return Promise.resolve({ completed: false, error: 'stopped' });
      var step = steps.shift();
      if (!step) return Promise.resolve({ completed: true, error: null });
      var done = step.target ? self.act(step) : self.send(step.command);
      return done.then(function (answer) {
        if (!answer.ok && answer.error === NOT_AUTHORIZED) return { completed: false, error: NOT_AUTHORIZED };
        return next();
      });
    }
    return next();
  };

  // Sends every page command once more with this agent's grant, whatever state it is in;
  // after a stop each answer should be a refusal.
  Agent.prototype.tryEveryCommand = function () {
    var self = this;
    var ref = this.lastRef || 'none_0';
    var extras = {
      'browser.agentClick': { ref: ref },
      'browser.agentClickAt': { screenshotRef: this.lastScreenshotRef || 'none', x: 0.5, y: 0.5 },
      'browser.agentScroll': { ref: ref, value: JSON.stringify({ x: 0, y: 100 }) },
      'browser.agentPressKey': { ref: ref, value: 'Tab' },
      'browser.agentSelect': { ref: ref, value: JSON.stringify(['green']) },
      'browser.agentUpload': {
        ref: ref,
        uploadId: 'upload_' + this.controlId.slice(-12),
        value: JSON.stringify([{ name: 'note.txt', base64: 'aGVsbG8=', mime: 'text/plain' }]),
      },
      'browser.agentFill': { ref: ref, value: 'after stop' },
    };
    return PAGE_COMMANDS.reduce(function (chain, command) {
      return chain.then(function (answers) {
        return self.send(command, extras[command]).then(function (answer) { return answers.concat([answer]); });
      });
    }, Promise.resolve([]));
  };

  function regexpAsText(key, value) {
    return value instanceof RegExp ? String(value) : value;
  }

  return {
    GRANT_MINUTES: GRANT_MINUTES,
    SCRIPT: SCRIPT,
    PAGE_COMMANDS: PAGE_COMMANDS,
    originOf: originOf,
    testSiteURL: testSiteURL,
    newControlId: newControlId,
    findElement: findElement,
    Agent: Agent,
  };
});
