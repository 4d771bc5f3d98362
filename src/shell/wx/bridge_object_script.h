#pragma once
// The page side of the command bridge, the same on every platform: the
// internal bridge object. It only turns calls into messages and answers into
// settled promises; how a message travels is the transport's part.

#include <string>
#include <string_view>

namespace corvel::shell::wx {

// The whole page script around `transport`, script that defines
// `post(call)` and hands every answer it receives to `settle(answer)`; it may
// return early to leave a document without a bridge.
inline std::string bridge_object_script(std::string_view transport) {
  constexpr std::string_view head = R"js((function () {
  'use strict';
  if (window.__corvel_bridge) return;
  var pending = new Map(), listeners = new Map(), next = 0;
  function settle(a) {
    var p = a && pending.get(a.id);
    if (!p) return;
    pending.delete(a.id);
    if (a.ok) p.resolve(a.value); else p.reject(new Error(a.error));
  }
)js";
  constexpr std::string_view tail = R"js(
  function invoke(command, args) {
    var id = ++next;
    return new Promise(function (resolve, reject) {
      pending.set(id, {resolve: resolve, reject: reject});
      post({id: id, command: String(command), args: args === undefined ? {} : args});
    });
  }
  Object.defineProperty(window, '__corvel_bridge', {value: Object.freeze({
    invoke: invoke,
    listen: function (event, callback) {
      return invoke('events.listen', {event: event}).then(function (id) {
        listeners.set(id, callback);
        return id;
      });
    },
    deliver: function (m) {
      var callback = listeners.get(m.id);
      if (callback) callback({event: m.event, payload: m.payload, id: m.id});
    }
  })});
})();)js";
  return std::string(head) + std::string(transport) + std::string(tail);
}

}  // namespace corvel::shell::wx
