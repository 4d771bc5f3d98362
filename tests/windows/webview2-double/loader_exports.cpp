// The two functions wx looks up by name in WebView2Loader.dll, and the exit
// line written when the DLL goes.

#include "webview2.h"

#include <shlobj.h>

#include <cwctype>
#include <map>
#include <string>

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

Json variable_or_null(const wchar_t* name) {
  wchar_t value[32768];
  DWORD size = GetEnvironmentVariableW(name, value, 32768);
  if (size == 0 || size >= 32768) return nullptr;
  return utf8(std::wstring_view(value, size));
}

Json options_arguments(ICoreWebView2EnvironmentOptions* options) {
  LPWSTR given = nullptr;
  if (!options || FAILED(options->get_AdditionalBrowserArguments(&given)) || !given) return nullptr;
  std::string text = utf8(given);
  CoTaskMemFree(given);
  return text.empty() ? Json(nullptr) : Json(text);
}

// As the loader takes them: the variable, where it is set, wins over the
// options.
Json browser_arguments(ICoreWebView2EnvironmentOptions* options) {
  Json set = variable_or_null(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS");
  return set.is_null() ? options_arguments(options) : set;
}

// The browser the runtime starts for an environment keeps its folder for its
// life: its data must be writable there (E_ACCESSDENIED), and a later
// environment on the same folder must ask for what the running browser was
// started with (HRESULT_FROM_WIN32(ERROR_INVALID_STATE)).
HRESULT check_user_data_folder(const std::wstring& folder, const Json& arguments) {
  if (folder.empty()) return S_OK;
  SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
  HANDLE probe = CreateFileW((folder + L"\\.double-probe").c_str(), GENERIC_WRITE, 0, nullptr,
                             CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (probe == INVALID_HANDLE_VALUE) return E_ACCESSDENIED;
  CloseHandle(probe);
  static std::map<std::wstring, Json> browsers;
  std::wstring key = folder;
  for (auto& c : key) c = static_cast<wchar_t>(std::towlower(c));
  auto [running, first] = browsers.try_emplace(key, arguments);
  if (!first && running->second != arguments) {
    log_line({{"event", "options_differ"},
              {"user_data_folder", utf8(folder)},
              {"running", running->second},
              {"asked", arguments}});
    return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  }
  return S_OK;
}

void complete_environment(Ref<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> handler,
                          HRESULT checked) {
  HRESULT result = config().fail.environment.value_or(checked);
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
  const Json arguments = browser_arguments(options);
  log_line({{"call", "CreateCoreWebView2EnvironmentWithOptions"},
            {"browser_folder", utf8(browser_folder)},
            {"user_data_folder", utf8(user_data_folder)},
            {"options", options != nullptr},
            {"options_arguments", options_arguments(options)},
            {"arguments_variable", variable_or_null(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS")},
            {"browser_arguments", arguments}});
  if (!handler) return E_POINTER;
  if (config().fail.create_call) return *config().fail.create_call;
  watch_command_file();
  const HRESULT checked =
      check_user_data_folder(user_data_folder ? user_data_folder : L"", arguments);
  Ref<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> held(handler);
  EventQueue::here().after(config().delays.environment,
                           [held, checked] { complete_environment(held, checked); });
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
