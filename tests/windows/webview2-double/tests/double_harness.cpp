#include "double_harness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>

namespace corvel::webview2_double_test {
namespace {

namespace fs = std::filesystem;

using CreateEnvironment =
    HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

fs::path program_folder() {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return fs::path(path).parent_path();
}

fs::path fresh_folder() {
  static std::atomic<int> made{0};
  fs::path folder =
      fs::temp_directory_path() /
      ("wv2double-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++made));
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

// One for the whole program: under Wine a top-level window takes about two
// seconds to go.
HWND parent_window() {
  static HWND window = nullptr;
  if (window) return window;
  WNDCLASSW type{};
  type.lpfnWndProc = DefWindowProcW;
  type.hInstance = GetModuleHandleW(nullptr);
  type.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  type.lpszClassName = L"WebView2DoubleTestParent";
  RegisterClassW(&type);
  window = CreateWindowExW(0, type.lpszClassName, L"webview2 double test",
                           WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 420, 300, nullptr, nullptr,
                           type.hInstance, nullptr);
  UpdateWindow(window);
  return window;
}

}  // namespace

DoubleHarness::DoubleHarness(Json config) : folder_(fresh_folder()) {
  log_path_ = folder_ / "double.log";
  commands_path_ = folder_ / "commands.jsonl";
  std::ofstream(commands_path_).flush();
  // Loaded afresh for each config, unless the test says otherwise.
  if (!config.contains("unloadable")) config["unloadable"] = true;
  config["log"] = log_path_.string();
  config["commands"] = commands_path_.string();
  fs::path config_path = folder_ / "config.json";
  std::ofstream(config_path) << config.dump(2);
  SetEnvironmentVariableW(L"CORVEL_WV2_DOUBLE", config_path.wstring().c_str());
  dll_ = LoadLibraryW((program_folder() / L"WebView2Loader.dll").wstring().c_str());
  EXPECT_NE(dll_, nullptr) << "WebView2Loader.dll beside the tests: " << GetLastError();
  window_ = parent_window();
}

DoubleHarness::~DoubleHarness() {
  unload();
  std::error_code ignored;
  fs::remove_all(folder_, ignored);
}

void DoubleHarness::unload() {
  if (dll_) FreeLibrary(dll_);
  dll_ = nullptr;
}

HRESULT DoubleHarness::create_environment(
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  auto create = reinterpret_cast<CreateEnvironment>(
      reinterpret_cast<void*>(GetProcAddress(dll_, "CreateCoreWebView2EnvironmentWithOptions")));
  if (!create) return E_NOTIMPL;
  return create(nullptr, user_data_folder().wstring().c_str(), nullptr, handler);
}

Owned<ICoreWebView2Environment> DoubleHarness::environment() {
  Owned<ICoreWebView2Environment> made;
  bool called = false;
  auto done = handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                      ICoreWebView2Environment*>(
      IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
      [&](HRESULT, ICoreWebView2Environment* environment) {
        called = true;
        if (environment) environment->AddRef();
        *made.put() = environment;
        return S_OK;
      });
  if (SUCCEEDED(create_environment(done.get()))) pump_until([&] { return called; });
  return made;
}

Owned<ICoreWebView2Controller> DoubleHarness::controller(ICoreWebView2Environment* environment) {
  Owned<ICoreWebView2Controller> made;
  bool called = false;
  auto done = handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                      ICoreWebView2Controller*>(
      IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
      [&](HRESULT, ICoreWebView2Controller* controller) {
        called = true;
        if (controller) controller->AddRef();
        *made.put() = controller;
        return S_OK;
      });
  if (SUCCEEDED(environment->CreateCoreWebView2Controller(window_, done.get())))
    pump_until([&] { return called; });
  if (made.get()) {
    RECT client;
    GetClientRect(window_, &client);
    made->put_Bounds(client);
  }
  return made;
}

Owned<ICoreWebView2> DoubleHarness::web_view(ICoreWebView2Controller* controller) {
  Owned<ICoreWebView2> view;
  controller->get_CoreWebView2(view.put());
  return view;
}

bool DoubleHarness::pump_until(const std::function<bool()>& done, int limit_ms) {
  ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(limit_ms);
  while (!done()) {
    if (GetTickCount64() >= deadline) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  return true;
}

void DoubleHarness::pump_for(int ms) {
  pump_until([] { return false; }, ms);
}

std::vector<Json> DoubleHarness::log() const {
  std::ifstream file(log_path_);
  std::vector<Json> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(Json::parse(line));
  return lines;
}

std::vector<Json> DoubleHarness::log_where(const std::string& key, const std::string& value) const {
  std::vector<Json> found;
  for (auto& line : log())
    if (line.contains(key) && line[key] == value) found.push_back(line);
  return found;
}

void DoubleHarness::append_command(const Json& command) const {
  std::ofstream(commands_path_, std::ios::app) << command.dump() << "\n";
}

HWND DoubleHarness::view_window() const {
  return FindWindowExW(window_, nullptr, L"CorvelWebView2DoubleView", nullptr);
}

COLORREF colour_at_centre(HWND window) {
  UpdateWindow(window);
  RECT area;
  GetClientRect(window, &area);
  HDC dc = GetDC(window);
  COLORREF colour = GetPixel(dc, area.right / 2, area.bottom / 2);
  ReleaseDC(window, dc);
  return colour;
}

}  // namespace corvel::webview2_double_test
