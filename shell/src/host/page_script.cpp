#include "host/page_script.hpp"

#include "app/identity.hpp"
#include "bridge/caller_check.hpp"

#include <nlohmann/json.hpp>

namespace tovra::host {

namespace {

// The page's half of the bridge: runs at document start in the page's own script world of the top
// frame only. No eval and no inline handlers, so it works under the page's strict policy.
// Everything it relies on is captured before the page's own scripts run. It holds no way to reach
// the shell itself, only a private message channel to the window's transport half: it offers that
// half a MessageChannel port with the window message "__TOVRA_HELLO__", which then answers
// {id, reply} or {id, error} for each {id, text} it receives.
constexpr std::string_view kPageScript = R"js((function () {
  'use strict';
  var allowedOrigins = [__TOVRA_APP_ORIGIN____TOVRA_DEV_ORIGIN__];
  if (window.top !== window.self) return;
  if (allowedOrigins.indexOf(String(window.location.protocol + '//' + window.location.host)) < 0) return;
  if (Object.prototype.hasOwnProperty.call(window, '__TOVRA__')) return;
  if (typeof MessageChannel !== 'function') return;

  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var PromiseCtor = Promise;
  var hasOwn = Object.prototype.hasOwnProperty;

  // The channel's other end goes to the bridge world's listener, which takes the first one offered
  // by this window itself and no later one; page scripts have not run yet.
  var channel = new MessageChannel();
  var port = channel.port1;
  var send = port.postMessage.bind(port);
  var waiting = Object.create(null);
  var nextId = 1;
  port.onmessage = function (event) {
    var m = event.data;
    if (!m || typeof m !== 'object' || !hasOwn.call(waiting, m.id)) return;
    var call = waiting[m.id];
    delete waiting[m.id];
    if (hasOwn.call(m, 'reply')) call.resolve(m.reply);
    else call.reject(m.error);
  };
  window.postMessage('__TOVRA_HELLO__', '*', [channel.port2]);

  function post(text) {
    return new PromiseCtor(function (resolve, reject) {
      var id = nextId++;
      waiting[id] = { resolve: resolve, reject: reject };
      send({ id: id, text: text });
    });
  }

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

void replace_marker(std::string& script, std::string_view marker, std::string_view with) {
    const auto at = script.find(marker);
    script.replace(at, marker.size(), with);
}

// A JSON string is a valid script literal, so nothing in it can break out of the string.
std::string literal(std::string_view text) {
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string build_script() {
    std::string script(kPageScript);
    replace_marker(script, "__TOVRA_APP_ORIGIN__", literal(app::kAppOrigin));
    std::string extra;
    if (bridge::kDangerousAllowDevServerOriginByDefault) {
        extra = ", " + literal(bridge::kDevServerOrigin);
    }
    replace_marker(script, "__TOVRA_DEV_ORIGIN__", extra);
    return script;
}

} // namespace

std::string_view page_script() {
    static const std::string script = build_script();
    return script;
}

std::string notification_click_script(std::string_view target) {
    return "window.dispatchEvent(new CustomEvent('tovra-notification', { detail: " +
           literal(target) + " }));";
}

} // namespace tovra::host
