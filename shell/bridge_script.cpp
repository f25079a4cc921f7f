/*
 * Supplies the two scripts for the pages: the bridge that defines `__shell`, and a click handler
 * that passes certain links to `opener.open_url`. The bridge is a template whose placeholders are
 * filled in per window. In the page, invoke, listen and unlisten go through send, which posts one
 * string and parses the reply text; events come back through `__deliver` to the handlers stored by
 * id. listen stores its handler before telling the native side, so an event arriving ahead of the
 * reply still finds it, and removes it if that call fails. The click handler looks up `__shell`
 * only when a link is clicked.
 */
#include "bridge_script.h"

#include <nlohmann/json.hpp>

namespace talvorin {

namespace {

// Page scripts run after this one and may replace any global, prototype or
// accessor. So everything the bridge calls is saved here, at document start,
// and called through Reflect.apply; the message is a string built from
// primitives (the token never sits in an object a hook could see); promises of
// ours get an own `constructor` before they are awaited, so neither
// Promise.prototype.then nor a species or constructor getter is consulted
// between a call and its reply; descriptors and entries have no prototype.
constexpr std::string_view kBridge = R"JS(
(function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__shell')) return;
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc;
  if (!channel) return;
  const apply = Reflect.apply;
  const postMessage = channel.postMessage;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const defineProperty = Object.defineProperty;
  const getOwnPropertyDescriptor = Object.getOwnPropertyDescriptor;
  const freeze = Object.freeze;
  const StringCtor = String;
  const PromiseCtor = Promise;
  const MapCtor = Map;
  const mapGet = MapCtor.prototype.get;
  const mapSet = MapCtor.prototype.set;
  const mapDelete = MapCtor.prototype.delete;
  const mapForEach = MapCtor.prototype.forEach;
  const consoleRef = console;
  const consoleError = console.error;
  const label = __LABEL__;
  const token = __TOKEN__;
  const handlers = new MapCtor();
  let nextId = 1;

  function sealed(promise) {
    apply(defineProperty, null, [promise, 'constructor', { __proto__: null, value: PromiseCtor }]);
    return promise;
  }

  // The native side reads the token first, before anything else of the message.
  async function send(cmd, argsText) {
    const message = '{"token":' + stringify(token) + ',"cmd":' + stringify(cmd) + ',"args":' + argsText + '}';
    let reply;
    try {
      reply = await sealed(apply(postMessage, channel, [message]));
    } catch (error) {
      const text = error !== null && typeof error === 'object' ? apply(getOwnPropertyDescriptor, null, [error, 'message']) : undefined;
      throw text && typeof text.value === 'string' ? text.value : 'bridge: the call failed';
    }
    return reply === undefined || reply === null ? null : parse(reply);
  }

  async function invoke(name, args) {
    let cmd;
    let argsText;
    try {
      cmd = StringCtor(name);
      argsText = args === undefined ? '{}' : stringify(args);
    } catch (e) {
      throw 'bridge: arguments are not serialisable';
    }
    return await sealed(send(cmd, argsText === undefined ? 'null' : argsText));
  }

  async function listen(event, handler) {
    if (typeof handler !== 'function') throw 'bridge: handler is not a function';
    const name = StringCtor(event);
    const id = nextId++;
    apply(mapSet, handlers, [id, { __proto__: null, event: name, handler: handler }]);
    try {
      await sealed(send('event.listen', '{"event":' + stringify(name) + ',"handler":' + id + '}'));
    } catch (error) {
      apply(mapDelete, handlers, [id]);
      throw error;
    }
    return id;
  }

  async function unlisten(id) {
    const entry = apply(mapGet, handlers, [id]);
    if (!entry) return;
    apply(mapDelete, handlers, [id]);
    await sealed(send('event.unlisten', '{"event":' + stringify(entry.event) + ',"handler":' + id + '}'));
  }

  // The shell hands over each event as JSON text; the parser is the one saved
  // above, so a page script that replaces JSON.parse never sees a delivery.
  function deliver(text) {
    const message = parse(text);
    const event = message.event;
    apply(mapForEach, handlers, [function (entry) {
      if (entry.event !== event) return;
      try { apply(entry.handler, undefined, [message]); } catch (e) { apply(consoleError, consoleRef, [e]); }
    }]);
  }

  const shell = { label: label, invoke: invoke, listen: listen, unlisten: unlisten };
  const updateBase = __UPDATE_BASE__;
  if (updateBase) shell.updateBase = updateBase;
  defineProperty(shell, '__deliver', { __proto__: null, value: deliver });
  freeze(shell);
  defineProperty(window, '__shell', { __proto__: null, value: shell, writable: false, configurable: false, enumerable: false });
})();
)JS";

constexpr std::string_view kLinkHandler = R"JS(
(function () {
  'use strict';
  const schemes = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const path = event.composedPath ? event.composedPath() : [];
    const anchor = path.find(function (node) { return node instanceof HTMLAnchorElement && node.href; });
    if (!anchor) return;
    const base = document.querySelector('base[target]');
    const target = anchor.target || (base ? base.target : '');
    if (target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try { url = new URL(anchor.href, document.baseURI); } catch (e) { return; }
    if (schemes.indexOf(url.protocol) < 0) return;
    event.preventDefault();
    if (window.__shell) window.__shell.invoke('opener.open_url', { url: url.href }).catch(function () {});
  });
})();
)JS";

// Replaces the first occurrence only, so a placeholder must stand once in the template. The value
// goes in as it is, quotes included: `__TOKEN__` becomes "0a1b" with its quotes, a complete
// JavaScript literal.
void replace(std::string& text, std::string_view placeholder, std::string const& value)
{
    auto at = text.find(placeholder);
    // A placeholder that is not found leaves the text unchanged; without this test, replace would
    // throw for a position past the end.
    if (at != std::string::npos)
        text.replace(at, placeholder.size(), value);
}

}

// Encoding each value as JSON supplies the quotes and escapes, so a label such as a"b stays one
// string literal instead of ending early and breaking the script. The arguments must be valid
// UTF-8, since dump throws on other bytes.
std::string bridge_script(std::string_view label, std::string_view token, std::string_view update_base)
{
    std::string script(kBridge);
    // An empty base becomes an empty literal, which is false in JavaScript, so `updateBase` is not
    // defined at all. The object is frozen right afterwards and cannot gain it later.
    replace(script, "__UPDATE_BASE__", nlohmann::json(std::string(update_base)).dump());
    replace(script, "__LABEL__", nlohmann::json(std::string(label)).dump());
    // The token ends up in a constant local to the script's function, and is not a member of
    // `__shell`. With token 0a1b, invoke('app.name') posts
    // {"token":"0a1b","cmd":"app.name","args":{}}. message_token refuses escapes, so the token
    // must consist of characters that JSON writes unchanged, as hex digits are.
    replace(script, "__TOKEN__", nlohmann::json(std::string(token)).dump());
    return script;
}

// Has no placeholders, so one text serves every window. The view refers to a constant that lasts
// as long as the program, and callers need not keep a copy.
std::string_view link_handler_script()
{
    return kLinkHandler;
}

}
