/*
 * Holds the script injected into each page at document start and fills in its list of allowed
 * origins once. The script installs a frozen window.__TOVRA__.invoke that posts {cmd, args} as
 * JSON to the tovra message handler and turns the {"ok"} or {"error"} answer into a resolved or
 * rejected promise. It also sends left-clicks on http, https, mailto or tel links to the shell's
 * open_url command, when the link targets _blank or ctrl or shift is held.
 */
#include "bridge/caller_check.hpp"
#include "bridge/dispatcher.hpp"

namespace tovra::bridge {

namespace {

// Runs at document start. No eval and no inline handlers, so it works under the page's strict
// policy. Everything it relies on is captured before the page's own scripts run.
constexpr std::string_view kScript = R"js((function () {
  'use strict';
  var allowedOrigins = ['tovra://localhost'__TOVRA_DEV_ORIGIN__];
  if (window.top !== window.self) return;
  if (allowedOrigins.indexOf(String(window.location.protocol + '//' + window.location.host)) < 0) return;
  if (Object.prototype.hasOwnProperty.call(window, '__TOVRA__')) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers.tovra;
  if (!handler || typeof handler.postMessage !== 'function') return;

  var post = handler.postMessage.bind(handler);
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var PromiseCtor = Promise;
  var hasOwn = Object.prototype.hasOwnProperty;

  function sentence(error) {
    if (typeof error === 'string') return error;
    if (error && typeof error.message === 'string') return error.message;
    return String(error);
  }

  function invoke(command, args) {
    var text;
    try {
      text = stringify({ cmd: String(command), args: args === undefined ? {} : args });
    } catch (error) {
      return PromiseCtor.reject(sentence(error));
    }
    return new PromiseCtor(function (resolve, reject) {
      var answer;
      try {
        answer = post(text);
      } catch (error) {
        reject(sentence(error));
        return;
      }
      PromiseCtor.resolve(answer).then(function (replyText) {
        var reply;
        try {
          reply = typeof replyText === 'string' ? parse(replyText) : replyText;
        } catch (error) {
          reject('Tovra could not read the shell\'s answer.');
          return;
        }
        if (reply && typeof reply === 'object' && hasOwn.call(reply, 'ok')) {
          resolve(reply.ok);
        } else if (reply && typeof reply === 'object' && typeof reply.error === 'string') {
          reject(reply.error);
        } else {
          reject('Tovra could not read the shell\'s answer.');
        }
      }, function (error) {
        reject(sentence(error));
      });
    });
  }

  Object.defineProperty(window, '__TOVRA__', {
    value: Object.freeze({ invoke: invoke }),
    writable: false,
    configurable: false,
    enumerable: false
  });

  var openSchemes = ['http:', 'https:', 'mailto:', 'tel:'];

  function linkOf(node) {
    for (; node; node = node.parentNode) {
      if (node.nodeType === 1) {
        var name = String(node.localName).toLowerCase();
        if ((name === 'a' || name === 'area') && node.hasAttribute('href')) return node;
      }
    }
    return null;
  }

  // Bubble phase on the window: runs after the page's own handlers, so a click they handled
  // (defaultPrevented) is left alone.
  window.addEventListener('click', function (event) {
    if (event.button !== 0 || event.metaKey || event.altKey || event.defaultPrevented) return;
    var link = linkOf(event.target);
    if (!link) return;
    // Keywords of the target attribute are case-insensitive, as in the page's own HTML.
    var target = String(link.getAttribute('target') || '').toLowerCase();
    if (target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    var address;
    try {
      address = new URL(link.getAttribute('href'), document.baseURI);
    } catch (error) {
      return;
    }
    if (openSchemes.indexOf(address.protocol) < 0) return;
    event.preventDefault();
    invoke('plugin:opener|open_url', { url: address.href }).catch(function () {});
  });
})();
)js";

// The marker sits right after the last quoted origin in the array, so the replacement must begin
// with a comma; replacing it with nothing leaves only the app's origin.
constexpr std::string_view kDevOriginMarker = "__TOVRA_DEV_ORIGIN__";

std::string build_script() {
    std::string script(kScript);
    // kScript contains the marker once, so at is a valid position.
    auto at = script.find(kDevOriginMarker);
    std::string extra;
    if (kDangerousAllowDevServerOriginByDefault) {
        extra = ", '" + std::string(kDevServerOrigin) + "'";
    }
    script.replace(at, kDevOriginMarker.size(), extra);
    return script;
}

} // namespace

std::string_view injected_script() {
    // A function-local static is built once, thread-safely, on first use, so the returned view
    // stays valid for the program's life.
    static const std::string script = build_script();
    return script;
}

} // namespace tovra::bridge
