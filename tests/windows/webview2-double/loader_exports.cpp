// The two functions wx looks up by name in WebView2Loader.dll, and the exit
// line written when the DLL goes.

#include "webview2.h"

#include "com_ref.h"
#include "command_file.h"
#include "config.h"
#include "environment.h"
#include "event_queue.h"
#include "live_objects.h"
#include "log.h"
#include "text.h"
#include "view_window.h"

namespace corvel::webview2_double {
namespace {

// WebView2's objects live in the runtime, which stays loaded when the host
// frees the loader (wx does at its exit, before the program's statics go):
// the double keeps itself loaded likewise, so that a late Release finds its
// code and the exit line comes when the process ends. Its own tests, which
// load it afresh for each config, ask for it to be unloadable.
void stay_loaded() {
  if (config().unloadable) return;
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                     reinterpret_cast<LPCWSTR>(&stay_loaded), &module);
}

// As the loader sees it when the host passes no options.
Json browser_arguments() {
  wchar_t value[32768];
  DWORD size = GetEnvironmentVariableW(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", value, 32768);
  if (size == 0 || size >= 32768) return nullptr;
  return utf8(std::wstring_view(value, size));
}

void complete_environment(Ref<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> handler) {
  HRESULT result = config().fail.environment.value_or(S_OK);
  Ref<Environment> environment;
  if (SUCCEEDED(result)) environment = Ref<Environment>::adopt(Environment::make());
  Json line = {{"event", "completed"},
               {"of", "CreateCoreWebView2EnvironmentWithOptions"},
               {"result", hresult_text(result)}};
  if (environment) line["environment"] = environment->who().id;
  log_line(line);
  handler->Invoke(result, environment.get());
}

// Objects still referenced, and steps still waiting, when the DLL goes: a
// count above zero is a reference its holder never gave back.
void log_exit(bool process_ends) {
  log_line({{"event", "exit"},
            {"live", live_objects()},
            {"pending_steps", pending_steps()},
            {"process_ends", process_ends}});
}

}  // namespace
}  // namespace corvel::webview2_double

using namespace corvel::webview2_double;

STDAPI GetAvailableCoreWebView2BrowserVersionString(PCWSTR browser_folder, LPWSTR* version) {
  stay_loaded();
  log_line({{"call", "GetAvailableCoreWebView2BrowserVersionString"},
            {"browser_folder", utf8(browser_folder)}});
  if (!version) return E_POINTER;
  *version = co_task_copy(browser_version);
  return *version ? S_OK : E_OUTOFMEMORY;
}

STDAPI CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  stay_loaded();
  log_line({{"call", "CreateCoreWebView2EnvironmentWithOptions"},
            {"browser_folder", utf8(browser_folder)},
            {"user_data_folder", utf8(user_data_folder)},
            {"options", options != nullptr},
            {"browser_arguments", browser_arguments()}});
  if (!handler) return E_POINTER;
  if (config().fail.create_call) return *config().fail.create_call;
  watch_command_file();
  Ref<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> held(handler);
  EventQueue::here().after(config().delays.environment, [held] { complete_environment(held); });
  return S_OK;
}

// When the process ends, its other threads are gone and nothing more runs:
// only the exit line is written. When the DLL is unloaded while the process
// goes on, its windows go too, so that no message reaches code that is gone.
BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason != DLL_PROCESS_DETACH) return TRUE;
  bool process_ends = reserved != nullptr;
  log_exit(process_ends);
  if (!process_ends) {
    ViewWindow::destroy_all_of_this_thread();
    EventQueue::close_all_of_this_thread();
  }
  close_log();
  return TRUE;
}
