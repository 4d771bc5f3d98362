// WebView2 side of the command bridge.
//
// Who called is what the browser says posted the message, never what the view
// shows when the message is handled:
//
// - Every web message comes with the address of the document that posted it,
//   recorded by the browser when it was posted. A page of any origin can post
//   to window.chrome.webview, ours or not: a remote page that posts straight
//   to it, bypassing our script, is still a remote sender and is refused.
// - Only top-level documents reach this handler. What an iframe posts goes to
//   that frame's own channel, which we do not listen to, so remote content in
//   a frame of a local page has no bridge at all (and our script gives frames
//   no bridge object).
// - A message that a remote document posted just before it navigated to a
//   local page still carries the remote address, so racing a navigation
//   cannot lend a remote page a local origin.
// - The answer goes back only while the view still shows a document of the
//   sender's origin, so the answer to a local page's call is not handed to a
//   page of another origin that replaced it meanwhile (a page that changed
//   only its fragment or history entry is still the caller).

#include <windows.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/win32/wide.h"
#include "shell/wx/asset_scheme.h"
#include "shell/wx/bridge_object_script.h"
#include "shell/wx/command_transport.h"
#include "shell/wx/edge_msw.h"

namespace corvel::shell::wx {
namespace {

using platform::to_utf8;
using platform::to_wide;

// How the bridge object travels: as web messages of top-level documents; a
// frame gets no bridge object.
constexpr const char* page_transport = R"js(
  var webview = window.chrome && window.chrome.webview;
  if (!webview || window !== window.top) return;
  webview.addEventListener('message', function (e) {
    if (e.data && e.data.corvel_bridge === true) settle(e.data);
  });
  function post(call) {
    call.corvel_bridge = true;
    webview.postMessage(call);
  }
)js";

struct Transport {
  std::string window_label;
  CallHandler handle;
};

std::string take(LPWSTR text) {
  std::string utf8 = text ? to_utf8(text) : std::string();
  CoTaskMemFree(text);
  return utf8;
}

// "https://host:port" of "https://host:port/path?query#fragment".
std::string origin_of(std::string_view address) {
  auto scheme_end = address.find("://");
  if (scheme_end == std::string_view::npos) return {};
  auto end = address.find_first_of("/?#", scheme_end + 3);
  return std::string(address.substr(0, end));
}

void on_message(const Transport& transport, ICoreWebView2* view,
                ICoreWebView2WebMessageReceivedEventArgs* args) {
  LPWSTR raw = nullptr;
  if (FAILED(args->get_Source(&raw))) return;
  std::string sender = take(raw);
  raw = nullptr;
  if (FAILED(args->get_WebMessageAsJson(&raw))) return;
  auto message = nlohmann::json::parse(take(raw), nullptr, false);
  if (!message.is_object()) return;
  auto mark = message.find("corvel_bridge");
  auto id = message.find("id");
  auto command = message.find("command");
  if (mark == message.end() || *mark != true || id == message.end() || !id->is_number_integer() ||
      command == message.end() || !command->is_string())
    return;

  Caller caller;
  caller.content = classify_origin(origin_of(sender), asset_origin());
  caller.url = sender;
  caller.window_label = transport.window_label;
  caller.webview_label = transport.window_label;
  Call call{command->get<std::string>(), message.value("args", nlohmann::json::object())};
  auto result = transport.handle(caller, call);

  nlohmann::json answer = {{"corvel_bridge", true}, {"id", *id}, {"ok", result.has_value()}};
  if (result)
    answer["value"] = *result;
  else
    answer["error"] = result.error().message;
  raw = nullptr;
  if (FAILED(view->get_Source(&raw)) || origin_of(take(raw)) != origin_of(sender)) return;
  // Dumped with invalid UTF-8 replaced: an answer must never throw here.
  std::wstring reply =
      to_wide(answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  view->PostWebMessageAsJson(reply.c_str());
}

}  // namespace

void attach_command_transport(wxWebView& view, const std::string& window_label,
                              CallHandler handle) {
  auto transport = std::make_shared<Transport>(Transport{window_label, std::move(handle)});
  when_edge_ready(view, [&view, transport](ICoreWebView2* edge) {
    add_document_script(view, edge, to_wide(bridge_object_script(page_transport)));
    auto* handler = new EdgeHandler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                                    ICoreWebView2WebMessageReceivedEventArgs*>(
        IID_ICoreWebView2WebMessageReceivedEventHandler,
        [transport](ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) {
          on_message(*transport, sender, args);
          return S_OK;
        });
    EventRegistrationToken token{};
    edge->add_WebMessageReceived(handler, &token);
    handler->Release();
  });
}

}  // namespace corvel::shell::wx
