// WebKitGTK side of the command bridge.
//
// Who called is decided inside the sending frame, by script the page cannot
// reach:
//
// - The message handler is registered in an isolated script world of our own.
//   Only script of that world can see it; the page's script runs in the main
//   world and finds no handler to post to, whatever frame it is in and
//   whatever it navigates to. A page that posts "straight to the handler"
//   has nothing to post to.
// - Our script in that world is injected at document start into every frame.
//   It takes the page's request from a DOM event on its own document, reads
//   the frame's origin itself (self.origin of the isolated world: a page
//   cannot redefine properties of another world's global object, and the
//   value is the document's security origin, not something the page wrote),
//   and posts origin and request together. The answer comes back through the
//   reply object of that very message, to the frame that sent it.
// - A frame can only dispatch events on a document of its own origin, so a
//   remote iframe cannot get its request read by a local parent's script, and
//   a local page's script never forwards anything from other frames.
// - Each document gets a fresh isolated world: after a navigation the old
//   document's script is gone with it, and the new document's script reads
//   the new origin. A message posted by a document before it was navigated
//   away carries the origin of the document that posted it, so racing a
//   navigation cannot lend a remote page a local origin. Nothing here asks
//   the web view what it shows now.
//
// If the scripts arrived too late for a document, that document simply has
// no bridge: the failure is a refusal, never a grant.

#include <webkit2/webkit2.h>

#include <memory>
#include <utility>

#include "shell/wx/asset_scheme.h"
#include "shell/wx/bridge_object_script.h"
#include "shell/wx/command_transport.h"

namespace corvel::shell::wx {
namespace {

constexpr const char* handler_name = "corvelBridge";
constexpr const char* world_name = "corvel-bridge";

// How the bridge object travels in the main world: as DOM events on the
// document, which only our isolated world listens to.
constexpr const char* page_transport = R"js(
  document.addEventListener('corvel-bridge-answer', function (e) {
    var a;
    try { a = JSON.parse(e.detail); } catch (_) { return; }
    settle(a);
  });
  function post(call) {
    document.dispatchEvent(new CustomEvent('corvel-bridge-call', {detail: JSON.stringify(call)}));
  }
)js";

// The shell side, in our isolated world.
constexpr const char* world_script = R"js((function () {
  'use strict';
  var handler = window.webkit.messageHandlers.corvelBridge;
  var parse = JSON.parse, stringify = JSON.stringify, doc = document;
  function answer(a) {
    doc.dispatchEvent(new CustomEvent('corvel-bridge-answer', {detail: stringify(a)}));
  }
  doc.addEventListener('corvel-bridge-call', function (e) {
    var call;
    try { call = parse(e.detail); } catch (_) { return; }
    if (!call || typeof call.id !== 'number') return;
    var id = call.id;
    handler.postMessage(stringify({origin: self.origin, url: location.href,
                                   command: String(call.command), args: call.args}))
      .then(function (v) { answer({id: id, ok: true, value: parse(v)}); },
            function (err) {
              answer({id: id, ok: false,
                      error: String(err && err.message !== undefined ? err.message : err)});
            });
  });
})();)js";

struct Transport {
  std::string window_label;
  CallHandler handle;
};

Result<nlohmann::json> answer_message(const Transport& transport, const std::string& text) {
  auto message = nlohmann::json::parse(text, nullptr, false);
  if (!message.is_object() || !message.value("origin", nlohmann::json()).is_string() ||
      !message.value("command", nlohmann::json()).is_string())
    return fail("malformed bridge message");
  Caller caller;
  caller.content = classify_origin(message["origin"].get<std::string>(), asset_origin());
  if (auto url = message.find("url"); url != message.end() && url->is_string())
    caller.url = url->get<std::string>();
  caller.window_label = transport.window_label;
  caller.webview_label = transport.window_label;
  Call call{message["command"].get<std::string>(), message.value("args", nlohmann::json::object())};
  return transport.handle(caller, call);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto& transport = *static_cast<Transport*>(data);
  std::string text;
  if (jsc_value_is_string(value)) {
    char* raw = jsc_value_to_string(value);
    text = raw;
    g_free(raw);
  }
  auto answer = answer_message(transport, text);
  if (!answer) {
    webkit_script_message_reply_return_error_message(reply, answer.error().message.c_str());
    return TRUE;
  }
  // Dumped with invalid UTF-8 replaced: an answer must never throw here.
  std::string json = answer->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  JSCValue* result = jsc_value_new_string(jsc_value_get_context(value), json.c_str());
  webkit_script_message_reply_return_value(reply, result);
  g_object_unref(result);
  return TRUE;
}

void add_script(WebKitUserContentManager* manager, const char* source, const char* world) {
  WebKitUserScript* script =
      world ? webkit_user_script_new_for_world(source, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                               nullptr, nullptr)
            : webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

}  // namespace

void attach_command_transport(wxWebView& view, const std::string& window_label,
                              CallHandler handle) {
  auto* web_view = static_cast<WebKitWebView*>(view.GetNativeBackend());
  if (!web_view) return;
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(web_view);
  auto* transport = new Transport{window_label, std::move(handle)};
  std::string signal = std::string("script-message-with-reply-received::") + handler_name;
  g_signal_connect_data(
      manager, signal.c_str(), G_CALLBACK(on_message), transport,
      [](gpointer data, GClosure*) { delete static_cast<Transport*>(data); },
      static_cast<GConnectFlags>(0));
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, handler_name,
                                                                         world_name);
  add_script(manager, bridge_object_script(page_transport).c_str(), nullptr);
  add_script(manager, world_script, world_name);
}

}  // namespace corvel::shell::wx
