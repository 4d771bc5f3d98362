#include "environment.h"

#include <cstdio>
#include <cwchar>
#include <optional>

#include "config.h"
#include "context_menu.h"
#include "controller.h"
#include "controller_options.h"
#include "event_queue.h"
#include "text.h"
#include "web_resource.h"

namespace corvel::webview2_double {
namespace {

// Whether the configured controller failure applies to this request: every
// environment of the process counts towards it, as a test sees one browser.
bool controller_fails() {
  static int requests = 0;
  return ++requests >= config().fail.controller_from;
}

// A host names a view's first background, before it can reach the view, in
// WEBVIEW2_DEFAULT_BACKGROUND_COLOR: "AARRGGBB" in hex. White otherwise.
std::optional<COREWEBVIEW2_COLOR> named_background() {
  wchar_t value[16];
  const DWORD size = GetEnvironmentVariableW(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR", value, 16);
  if (size != 8) return std::nullopt;
  wchar_t* end = nullptr;
  const unsigned long argb = std::wcstoul(value, &end, 16);
  if (end != value + 8) return std::nullopt;
  return COREWEBVIEW2_COLOR{static_cast<BYTE>(argb >> 24), static_cast<BYTE>(argb >> 16),
                            static_cast<BYTE>(argb >> 8), static_cast<BYTE>(argb)};
}

std::string colour_text(const COREWEBVIEW2_COLOR& c) {
  char rgb[10];
  std::snprintf(rgb, sizeof rgb, "#%02x%02x%02x%02x", c.A, c.R, c.G, c.B);
  return rgb;
}

}  // namespace

Environment* Environment::make() {
  static int last_id = 0;
  return new Environment(++last_id);
}

HRESULT Environment::CreateCoreWebView2Controller(
    HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
  return request_controller("CreateCoreWebView2Controller", parent, std::nullopt, handler);
}

HRESULT Environment::CreateCoreWebView2ControllerOptions(ICoreWebView2ControllerOptions** options) {
  log_call(who_, "CreateCoreWebView2ControllerOptions");
  if (!options) return E_POINTER;
  *options = new ControllerOptions();
  return S_OK;
}

HRESULT Environment::CreateCoreWebView2ControllerWithOptions(
    HWND parent, ICoreWebView2ControllerOptions* options,
    ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
  std::optional<COREWEBVIEW2_COLOR> background;
  ICoreWebView2ControllerOptions3* options3 = nullptr;
  if (options && SUCCEEDED(options->QueryInterface(IID_ICoreWebView2ControllerOptions3,
                                                   reinterpret_cast<void**>(&options3)))) {
    COREWEBVIEW2_COLOR colour{};
    if (SUCCEEDED(options3->get_DefaultBackgroundColor(&colour))) background = colour;
    options3->Release();
  }
  return request_controller("CreateCoreWebView2ControllerWithOptions", parent, background, handler);
}

// The variable names the first background where the options do not.
HRESULT Environment::request_controller(
    const char* call, HWND parent, std::optional<COREWEBVIEW2_COLOR> given,
    ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
  const auto named = named_background();
  const auto chosen = given ? given : named;
  log_call(who_, call,
           {{"parent", handle_text(parent)},
            {"parent_is_window", IsWindow(parent) != FALSE},
            {"default_background", chosen ? Json(colour_text(*chosen)) : Json(nullptr)},
            {"background_variable", named ? Json(colour_text(*named)) : Json(nullptr)}});
  const COREWEBVIEW2_COLOR background = chosen.value_or(COREWEBVIEW2_COLOR{255, 255, 255, 255});
  if (!handler) return E_POINTER;
  Ref<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> held(handler);
  bool fails = controller_fails();
  if (fails && config().fail.controller_call) return *config().fail.controller_call;
  if (fails && config().fail.controller_never) {
    never_answered_.push_back(held);
    return S_OK;
  }
  EventQueue::here().after(config().delays.controller,
                           [self = Ref<Environment>(this), parent, held, fails, background] {
                             self->complete_controller(parent, held, fails, background);
                           });
  return S_OK;
}

void Environment::complete_controller(
    HWND parent, Ref<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> handler, bool fails,
    COREWEBVIEW2_COLOR background) {
  HRESULT result = S_OK;
  Ref<Controller> controller;
  if (fails && config().fail.controller)
    result = *config().fail.controller;
  else if (!IsWindow(parent))
    // What WebView2 answers when the parent went while it worked.
    result = E_ABORT;
  else
    controller = Ref<Controller>::adopt(Controller::make(this, parent, background));
  Json details = {{"of", "CreateCoreWebView2Controller"}, {"result", hresult_text(result)}};
  if (controller) details["controller"] = controller->who().id;
  log_event(who_, "completed", details);
  handler->Invoke(result, controller.get());
}

HRESULT Environment::CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason,
                                               LPCWSTR headers,
                                               ICoreWebView2WebResourceResponse** response) {
  log_call(who_, "CreateWebResourceResponse",
           {{"status", status},
            {"reason", utf8(reason)},
            {"headers", utf8(headers)},
            {"content", content != nullptr}});
  if (!response) return E_POINTER;
  *response =
      WebResourceResponse::make(content, status, reason ? reason : L"", headers ? headers : L"");
  return S_OK;
}

HRESULT Environment::get_BrowserVersionString(LPWSTR* version) {
  log_call(who_, "get_BrowserVersionString");
  if (!version) return E_POINTER;
  *version = co_task_copy(browser_version);
  return S_OK;
}

HRESULT Environment::add_NewBrowserVersionAvailable(
    ICoreWebView2NewBrowserVersionAvailableEventHandler* handler, EventRegistrationToken* token) {
  if (!handler || !token) return E_POINTER;
  *token = next_token();
  new_version_.add(handler, *token);
  log_call(who_, "add_NewBrowserVersionAvailable", {{"token", token->value}});
  return S_OK;
}

HRESULT Environment::remove_NewBrowserVersionAvailable(EventRegistrationToken token) {
  log_call(who_, "remove_NewBrowserVersionAvailable",
           {{"token", token.value}, {"found", new_version_.remove(token)}});
  return S_OK;
}

HRESULT Environment::CreateContextMenuItem(LPCWSTR label, IStream*,
                                           COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind,
                                           ICoreWebView2ContextMenuItem** item) {
  if (!label || !item) return E_POINTER;
  *item = host_menu_item(label, kind).copy_out();
  log_event(who(), "context_menu_item_made", {{"label", utf8(label)}});
  return S_OK;
}

}  // namespace corvel::webview2_double
