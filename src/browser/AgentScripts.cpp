#include "browser/AgentScripts.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

#include "base/Json.h"

namespace pellora {

namespace {

// Refs are kept twice: as an attribute the page can see (and a real user interaction
// clears), and in a map in this world's global scope that only the agent's scripts reach.
// An element counts only while both agree, so a page that copies the attribute onto another
// element cannot redirect the agent to it.
// Everything is read before any reference is written: an attribute write between two layout
// reads can make the engine recompute style and layout for the next read. A name source is
// read only when the ones before it are empty: inner text lays out and walks the whole
// subtree, which for the scrolling element is the entire page.
// The observation is a function kept in this world and called with the origin and nonce:
// a script whose text changed with every nonce was compiled afresh each time and never ran
// warm, about a fifth of an observation. The page cannot reach this world's globals.
constexpr std::string_view kObserveTemplate = R"JS((globalThis.__pelloraObserve ??= (origin, nonce) => {
  if (location.origin !== origin) throw new Error('origin_changed');
  const ATTR = 'data-pellora-agent-ref';
  const SELECTOR = 'a,button,input,textarea,select,[role="tab"],[role="button"],[role="link"],[role="checkbox"],[onclick],[contenteditable="true"]';
  const clearRefs = () => {
    for (const element of document.querySelectorAll('[' + ATTR + ']')) element.removeAttribute(ATTR);
  };
  const marker = Symbol.for('pellora.agent.ref.listener');
  if (!document[marker]) {
    document[marker] = true;
    const onUserInput = (event) => { if (event.isTrusted) clearRefs(); };
    for (const type of ['pointerdown', 'keydown', 'input', 'wheel']) document.addEventListener(type, onUserInput, true);
  }
  clearRefs();
  const overflows = (element, style) =>
    (/(auto|scroll)/.test(style.overflowY) && element.scrollHeight > element.clientHeight) ||
    (/(auto|scroll)/.test(style.overflowX) && element.scrollWidth > element.clientWidth);
  // The lists are walked in place, not copied: a page may match thousands, of which a
  // hundred are taken.
  const matching = document.querySelectorAll(SELECTOR);
  const walked = [];
  if (document.body) {
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_ELEMENT);
    for (let element = walker.nextNode(); element && matching.length + walked.length < 500; element = walker.nextNode()) {
      const style = getComputedStyle(element);
      const pointer = style.cursor === 'pointer' && !element.closest(SELECTOR) && element.tagName !== 'LABEL' &&
        element.childElementCount <= 1 && (element.innerText || '').trim().length <= 200;
      if (pointer || overflows(element, style)) walked.push(element);
    }
  }
  const scrollingElement = document.scrollingElement;
  const ordered = [[scrollingElement], document.querySelectorAll('input[type="file"]'), matching, walked];
  const isFileInput = (element) => element instanceof HTMLInputElement && element.type === 'file';
  const trimmed = (text) => (typeof text === 'string' ? text.trim() : '');
  const body = document.body;
  let bodyText;
  const pageText = () => (bodyText ??= body ? (body.innerText || '') : '');
  // The root renders nothing but the body when everything else in it is hidden or blank;
  // its inner text is then the body's, and reading both would lay out and walk the whole
  // page twice.
  const rendersOnlyBody = (root) => {
    if (!body || body.parentNode !== root || body.getClientRects().length === 0) return false;
    for (const child of root.childNodes) {
      if (child === body || child.nodeType === Node.COMMENT_NODE) continue;
      if (child.nodeType === Node.TEXT_NODE && !/\S/.test(child.data)) continue;
      if (child.nodeType === Node.ELEMENT_NODE && getComputedStyle(child).display === 'none') continue;
      return false;
    }
    return true;
  };
  const innerTextOf = (element) =>
    element === body || (element === document.documentElement && rendersOnlyBody(element)) ? pageText() : element.innerText;
  // An element's labels are the labels whose control it is; finding them through each
  // element's own list walks the whole document once per element.
  let labelsByControl;
  const labelText = (element) => {
    if (!labelsByControl) {
      labelsByControl = new Map();
      for (const label of document.querySelectorAll('label')) {
        const control = label.control;
        if (!control) continue;
        if (labelsByControl.has(control)) labelsByControl.get(control).push(label);
        else labelsByControl.set(control, [label]);
      }
    }
    const labels = labelsByControl.get(element);
    return labels ? labels.map((label) => label.innerText).join(' ') : '';
  };
  const nameOf = (element) => {
    const sources = [
      () => element.getAttribute('aria-label'),
      () => element.getAttribute('title'),
      () => labelText(element),
      () => innerTextOf(element),
    ];
    for (const source of sources) {
      const name = trimmed(source());
      if (name) return name.slice(0, 200);
    }
    return '';
  };
  const optionDisabled = (option) =>
    option.disabled || (option.parentElement instanceof HTMLOptGroupElement && option.parentElement.disabled);
  const describe = (element, ref) => {
    const description = {
      ref,
      tag: element.tagName.toLowerCase(),
      role: element.getAttribute('role') || '',
      name: nameOf(element),
      id: element.id || '',
      type: element.getAttribute('type') || '',
      href: typeof element.href === 'string' ? element.href : '',
      disabled: element.matches(':disabled'),
    };
    if (isFileInput(element)) {
      const style = getComputedStyle(element);
      const box = element.getBoundingClientRect();
      description.hidden = box.width === 0 || box.height === 0 || style.visibility === 'hidden';
      description.accept = element.accept;
      description.multiple = element.multiple;
    }
    description.scrollable = element === scrollingElement || element.scrollHeight > element.clientHeight ||
      element.scrollWidth > element.clientWidth;
    description.scroll = { x: element.scrollLeft, y: element.scrollTop, width: element.clientWidth, height: element.clientHeight };
    if (element instanceof HTMLSelectElement) {
      description.multiple = element.multiple;
      description.options = Array.from(element.options).slice(0, 100).map((option) => ({
        value: option.value, label: option.label, selected: option.selected, disabled: optionDisabled(option),
      }));
    }
    return description;
  };
  const seen = new Set();
  const chosen = [];
  for (const list of ordered) {
    for (let index = 0; index < list.length && chosen.length < 100; ++index) {
      const element = list[index];
      if (!element || seen.has(element)) continue;
      seen.add(element);
      if (!isFileInput(element)) {
        const box = element.getBoundingClientRect();
        if (box.width === 0 || box.height === 0 || getComputedStyle(element).visibility === 'hidden') continue;
      }
      chosen.push(element);
    }
  }
  const elements = chosen.map((element, index) => describe(element, nonce + '_' + index));
  const text = pageText();
  const refs = new Map();
  chosen.forEach((element, index) => {
    element.setAttribute(ATTR, elements[index].ref);
    refs.set(elements[index].ref, element);
  });
  globalThis.__pelloraAgentRefs = refs;
  return { url: location.href, title: document.title, text: text.slice(0, 12000), elements };
})(__ORIGIN__, __NONCE__))JS";

// Kept and called like the observation, for the same reason.
constexpr std::string_view kActTemplate = R"JS((globalThis.__pelloraAct ??= (origin, ref, command, value) => {
  if (location.origin !== origin) throw new Error('origin_changed');
  const ATTR = 'data-pellora-agent-ref';
  const failure = (error) => ({ ok: false, error });
  const refs = globalThis.__pelloraAgentRefs;
  const element = refs instanceof Map ? refs.get(ref) : undefined;
  if (!element || !element.isConnected || element.getAttribute(ATTR) !== ref) return failure('stale_element');
  if (element.matches(':disabled')) return failure('disabled_element');
  const parsed = () => { try { return JSON.parse(value); } catch (error) { return undefined; } };
  const announce = () => {
    element.dispatchEvent(new Event('input', { bubbles: true }));
    element.dispatchEvent(new Event('change', { bubbles: true }));
  };
  if (command === 'scroll') {
    const delta = parsed();
    const x = delta ? delta.x : undefined;
    const y = delta ? delta.y : undefined;
    if (!Number.isFinite(x) || !Number.isFinite(y) || Math.abs(x) > 2000 || Math.abs(y) > 2000 || (x === 0 && y === 0))
      return failure('invalid_scroll');
    if (element !== document.scrollingElement) {
      const style = getComputedStyle(element);
      if (!/(auto|scroll)/.test(style.overflowX + style.overflowY)) return failure('not_scrollable');
    }
    element.scrollBy({ left: x, top: y, behavior: 'instant' });
    return { ok: true, scroll: { x: element.scrollLeft, y: element.scrollTop } };
  }
  element.scrollIntoView({ block: 'center', inline: 'nearest' });
  const isInput = element instanceof HTMLInputElement;
  const isFileInput = isInput && element.type === 'file';
  const needsPerson = isFileInput || (isInput && element.type === 'password');
  if (command === 'upload_prepare') return isFileInput ? { ok: true } : failure('not_file_input');
  if (command === 'upload') {
    if (!isFileInput) return failure('not_file_input');
    const files = parsed();
    if (!Array.isArray(files) || files.length === 0 || files.length > 8 || (!element.multiple && files.length !== 1))
      return failure('invalid_files');
    const decoded = [];
    let total = 0;
    for (const file of files) {
      const name = file ? file.name : undefined;
      const base64 = file ? file.base64 : undefined;
      if (typeof name !== 'string' || name.length < 1 || name.length > 255 || /[\\/\x00-\x1f]/.test(name))
        return failure('invalid_files');
      if (typeof base64 !== 'string' || base64.length > 7000000 || !/^[A-Za-z0-9+/]*={0,2}$/.test(base64))
        return failure('invalid_files');
      let bytes;
      try { bytes = atob(base64); } catch (error) { return failure('invalid_files'); }
      total += bytes.length;
      decoded.push({ name, bytes, type: typeof file.mime === 'string' ? file.mime : 'application/octet-stream' });
    }
    if (total > 5242880) return failure('files_too_large');
    const transfer = new DataTransfer();
    for (const file of decoded) {
      const data = Uint8Array.from(file.bytes, (character) => character.charCodeAt(0));
      transfer.items.add(new File([data], file.name, { type: file.type }));
    }
    element.files = transfer.files;
    announce();
    return { ok: true, files: Array.from(element.files, (file) => ({ name: file.name, size: file.size })) };
  }
  if (command === 'press_key') {
    if (needsPerson) return failure('user_input_required');
    element.focus();
    return document.activeElement === element ? { ok: true } : failure('not_focusable');
  }
  if (command === 'select') {
    const wanted = parsed();
    if (!(element instanceof HTMLSelectElement) || !Array.isArray(wanted) || wanted.length === 0 || wanted.length > 50 ||
        new Set(wanted).size !== wanted.length || (!element.multiple && wanted.length !== 1))
      return failure('invalid_selection');
    const options = Array.from(element.options);
    const enabled = (option) =>
      !option.disabled && !(option.parentElement instanceof HTMLOptGroupElement && option.parentElement.disabled);
    for (const wantedValue of wanted)
      if (typeof wantedValue !== 'string' || !options.some((option) => option.value === wantedValue && enabled(option)))
        return failure('invalid_selection');
    for (const option of options) option.selected = wanted.includes(option.value);
    announce();
    return { ok: true, values: Array.from(element.selectedOptions, (option) => option.value) };
  }
  if (command === 'click') {
    element.click();
    return { ok: true };
  }
  if (needsPerson) return failure('user_input_required');
  if (element.readOnly === true || element.getAttribute('aria-readonly') === 'true') return failure('not_editable');
  const text = value.replace(/\r\n?/g, '\n');
  let result;
  if (isInput || element instanceof HTMLTextAreaElement) {
    const prototype = isInput ? HTMLInputElement.prototype : HTMLTextAreaElement.prototype;
    Object.getOwnPropertyDescriptor(prototype, 'value').set.call(element, text);
    announce();
    result = element.value;
  } else if (element.isContentEditable) {
    element.focus({ preventScroll: true });
    const range = document.createRange();
    range.selectNodeContents(element);
    const selection = getSelection();
    selection.removeAllRanges();
    selection.addRange(range);
    const html = text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/\n/g, '<br>');
    document.execCommand('insertHTML', false, html);
    // The engine may end the block with a placeholder line break that shows no line.
    const shown = element.lastChild instanceof HTMLBRElement ? element.innerText.replace(/\n$/, '') : element.innerText;
    result = element.textContent === '' ? '' : shown;
  } else {
    return failure('not_editable');
  }
  if (result !== text) return failure('text_not_preserved');
  return { ok: true, text: result };
})(__ORIGIN__, __REF__, __COMMAND__, __VALUE__))JS";

constexpr std::string_view kClickPointTemplate = R"JS((() => {
  if (location.origin !== __ORIGIN__) return { ok: false, error: 'origin_changed' };
  const element = document.elementFromPoint(innerWidth * __X__, innerHeight * __Y__);
  if (!element || !element.isConnected) return { ok: false, error: 'no_element_at_point' };
  if (element.matches(':disabled')) return { ok: false, error: 'disabled_element' };
  element.click();
  return { ok: true };
})())JS";

using Splice = std::pair<std::string_view, std::string>;

// Replaces the placeholders in one pass, so spliced text is never searched for further
// placeholders. Every placeholder starts with "__": the text up to the next one is copied
// whole rather than tried against each placeholder at every character.
template <std::size_t N>
std::string splice(std::string_view script, const std::array<Splice, N>& values) {
    std::string out;
    out.reserve(script.size());
    std::size_t at = 0;
    while (at < script.size()) {
        const std::size_t next = std::min(script.find("__", at), script.size());
        out.append(script.substr(at, next - at));
        at = next;
        if (at == script.size()) break;
        bool replaced = false;
        for (const auto& [placeholder, text] : values) {
            if (script.compare(at, placeholder.size(), placeholder) != 0) continue;
            out += text;
            at += placeholder.size();
            replaced = true;
            break;
        }
        if (!replaced) out.push_back(script[at++]);
    }
    return out;
}

}  // namespace

std::string AgentScripts::observe(std::string_view nonce, std::string_view origin) {
    return splice(kObserveTemplate, std::array{Splice{"__ORIGIN__", literal(origin)}, Splice{"__NONCE__", literal(nonce)}});
}

std::string AgentScripts::act(std::string_view ref, std::string_view command, std::string_view origin,
                              std::string_view value) {
    return splice(kActTemplate, std::array{Splice{"__ORIGIN__", literal(origin)}, Splice{"__REF__", literal(ref)},
                                           Splice{"__COMMAND__", literal(command)},
                                           Splice{"__VALUE__", literal(value)}});
}

std::string AgentScripts::clickPoint(std::string_view origin, double x, double y) {
    return splice(kClickPointTemplate, std::array{Splice{"__ORIGIN__", literal(origin)}, Splice{"__X__", number(x)},
                                                  Splice{"__Y__", number(y)}});
}

std::string AgentScripts::literal(std::string_view value) {
    // A one-element array's text without its brackets is the value's JSON literal. ASCII
    // output escapes U+2028, U+2029 and every control character; text that is not UTF-8
    // becomes U+FFFD instead of failing.
    const std::string array =
        Json::array({std::string(value)}).dump(-1, ' ', true, Json::error_handler_t::replace);
    std::string inner = array.size() >= 2 ? array.substr(1, array.size() - 2) : std::string();
    if (inner.empty()) return "\"\"";
    std::string out;
    out.reserve(inner.size());
    for (char c : inner) {
        if (c == '<') out += "\\u003c";
        else if (c == '>') out += "\\u003e";
        else out.push_back(c);
    }
    return out;
}

std::string AgentScripts::number(double value) {
    std::array<char, 32> buffer{};
    std::snprintf(buffer.data(), buffer.size(), "%.17g", value);
    return buffer.data();
}

}  // namespace pellora
