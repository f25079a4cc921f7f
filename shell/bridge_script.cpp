#include "bridge_script.h"

#include <nlohmann/json.hpp>

namespace talvorin {

namespace {

// Everything the page can reach is captured at document start, so later page
// scripts cannot intercept calls by patching JSON or the message handler.
constexpr std::string_view kBridge = R"JS(
(function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__shell')) return;
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc;
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const PromiseCtor = Promise;
  const MapCtor = Map;
  const label = __LABEL__;
  const token = __TOKEN__;
  const handlers = new MapCtor();
  let nextId = 1;

  function invoke(name, args) {
    let message;
    try {
      message = stringify({ token: token, cmd: String(name), args: args === undefined ? {} : args });
    } catch (e) {
      return PromiseCtor.reject('bridge: arguments are not serialisable');
    }
    return PromiseCtor.resolve(post(message)).then(
      function (text) { return text === undefined || text === null ? null : parse(text); },
      function (error) { throw (error && typeof error.message === 'string') ? error.message : String(error); });
  }

  function listen(event, handler) {
    if (typeof handler !== 'function') return PromiseCtor.reject('bridge: handler is not a function');
    const id = nextId++;
    handlers.set(id, { event: String(event), handler: handler });
    return invoke('event.listen', { event: String(event), handler: id }).then(
      function () { return id; },
      function (error) { handlers.delete(id); throw error; });
  }

  function unlisten(id) {
    const entry = handlers.get(id);
    if (!entry) return PromiseCtor.resolve();
    handlers.delete(id);
    return invoke('event.unlisten', { event: entry.event, handler: id }).then(function () {});
  }

  function deliver(message) {
    handlers.forEach(function (entry) {
      if (entry.event !== message.event) return;
      try { entry.handler(message); } catch (e) { console.error(e); }
    });
  }

  const shell = { label: label, invoke: invoke, listen: listen, unlisten: unlisten };
  const updateBase = __UPDATE_BASE__;
  if (updateBase) shell.updateBase = updateBase;
  Object.defineProperty(shell, '__deliver', { value: deliver });
  Object.freeze(shell);
  Object.defineProperty(window, '__shell', { value: shell, writable: false, configurable: false, enumerable: false });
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

void replace(std::string& text, std::string_view placeholder, std::string const& value)
{
    auto at = text.find(placeholder);
    if (at != std::string::npos)
        text.replace(at, placeholder.size(), value);
}

}

std::string bridge_script(std::string_view label, std::string_view token, std::string_view update_base)
{
    std::string script(kBridge);
    replace(script, "__UPDATE_BASE__", nlohmann::json(std::string(update_base)).dump());
    replace(script, "__LABEL__", nlohmann::json(std::string(label)).dump());
    replace(script, "__TOKEN__", nlohmann::json(std::string(token)).dump());
    return script;
}

std::string_view link_handler_script()
{
    return kLinkHandler;
}

}
