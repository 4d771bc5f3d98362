#pragma once
// One load of the double, as Corvel.exe makes it: WebView2Loader.dll from the
// program's own folder, a config of the test's in a fresh folder, a real
// top-level window for the web view and this thread's message loop.

#include <windows.h>

#include <objidl.h>

#include <WebView2.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "test_com.h"

namespace corvel::webview2_double_test {

using Json = nlohmann::json;

class DoubleHarness {
 public:
  // Writes `config` (the log and command files are added, and the DLL made
  // unloadable unless it says), loads the DLL.
  explicit DoubleHarness(Json config = Json::object());
  // Unloads the DLL if the test has not.
  ~DoubleHarness();
  DoubleHarness(const DoubleHarness&) = delete;
  DoubleHarness& operator=(const DoubleHarness&) = delete;

  HRESULT create_environment(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);
  // Each waits for its completion on the message loop; null on failure.
  Owned<ICoreWebView2Environment> environment();
  Owned<ICoreWebView2Controller> controller(ICoreWebView2Environment* environment);
  Owned<ICoreWebView2> web_view(ICoreWebView2Controller* controller);

  // Runs the message loop until `done` or `limit_ms`; whether `done` came.
  bool pump_until(const std::function<bool()>& done, int limit_ms = 5000);
  void pump_for(int ms);

  std::vector<Json> log() const;
  std::vector<Json> log_where(const std::string& key, const std::string& value) const;
  void append_command(const Json& command) const;

  HWND window() const { return window_; }
  // The user data folder create_environment names.
  std::filesystem::path user_data_folder() const { return folder_ / "user data"; }
  // The double's child window in ours.
  HWND view_window() const;
  void unload();

 private:
  std::filesystem::path folder_;
  std::filesystem::path log_path_;
  std::filesystem::path commands_path_;
  HMODULE dll_ = nullptr;
  HWND window_ = nullptr;
};

// The colour at the middle of `window`, as painted.
COLORREF colour_at_centre(HWND window);

}  // namespace corvel::webview2_double_test
