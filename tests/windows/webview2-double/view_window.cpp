#include "view_window.h"

#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include <windowsx.h>

#include "log.h"
#include "text.h"

namespace corvel::webview2_double {
namespace {

constexpr const wchar_t* window_class = L"CorvelWebView2DoubleView";

// Each live view window, with what runs if its parent takes it along, and
// what runs each time it is painted.
struct Hooks {
  std::function<void()> gone;
  std::function<void()> painting;
};
struct Windows {
  std::mutex lock;
  std::map<HWND, Hooks> live;
};

// Never freed: read while the DLL is being unloaded.
Windows& windows() {
  static Windows* all = new Windows;
  return *all;
}

HINSTANCE this_module() {
  HMODULE module = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&windows), &module);
  return module;
}

void fill(HWND window) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  HBRUSH brush = CreateSolidBrush(static_cast<COLORREF>(GetWindowLongPtrW(window, GWLP_USERDATA)));
  RECT area;
  GetClientRect(window, &area);
  FillRect(dc, &area, brush);
  DeleteObject(brush);
  EndPaint(window, &paint);
}

LRESULT CALLBACK on_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      std::function<void()> painting;
      {
        std::lock_guard hold(windows().lock);
        auto found = windows().live.find(window);
        if (found != windows().live.end()) painting = found->second.painting;
      }
      fill(window);
      if (painting) painting();
      return 0;
    }
    case WM_LBUTTONDOWN:
      // What the page would get: tests see where the mouse went.
      log_line({{"event", "mouse_down"},
                {"window", handle_text(window)},
                {"x", GET_X_LPARAM(lparam)},
                {"y", GET_Y_LPARAM(lparam)}});
      break;
    case WM_NCDESTROY: {
      std::function<void()> gone;
      {
        std::lock_guard hold(windows().lock);
        auto found = windows().live.find(window);
        if (found != windows().live.end()) gone = std::move(found->second.gone);
        windows().live.erase(window);
      }
      if (gone) gone();
      break;
    }
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

void on_destroyed_with_parent_of(HWND window, std::function<void()> gone) {
  std::lock_guard hold(windows().lock);
  auto found = windows().live.find(window);
  if (found != windows().live.end()) found->second.gone = std::move(gone);
}

void register_class() {
  WNDCLASSW type{};
  type.lpfnWndProc = on_message;
  type.hInstance = this_module();
  type.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  type.lpszClassName = window_class;
  RegisterClassW(&type);
}

}  // namespace

ViewWindow::ViewWindow(HWND parent) {
  if (!IsWindow(parent)) return;
  register_class();
  window_ = CreateWindowExW(0, window_class, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 0,
                            0, parent, nullptr, this_module(), nullptr);
  if (!window_) return;
  SetWindowLongPtrW(window_, GWLP_USERDATA, static_cast<LONG_PTR>(RGB(255, 255, 255)));
  std::lock_guard hold(windows().lock);
  windows().live.emplace(window_, Hooks{});
}

ViewWindow::~ViewWindow() {
  destroy();
}

void ViewWindow::on_destroyed_with_parent(std::function<void()> gone) {
  on_destroyed_with_parent_of(window_, std::move(gone));
}

void ViewWindow::destroy_all_of_this_thread() {
  std::vector<HWND> live;
  {
    std::lock_guard hold(windows().lock);
    for (auto& [window, hooks] : windows().live) {
      hooks = {};
      live.push_back(window);
    }
  }
  for (HWND window : live)
    if (GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId()) DestroyWindow(window);
  UnregisterClassW(window_class, this_module());
}

void ViewWindow::on_painting(std::function<void()> painting) {
  std::lock_guard hold(windows().lock);
  auto found = windows().live.find(window_);
  if (found != windows().live.end()) found->second.painting = std::move(painting);
}

bool ViewWindow::visible() const {
  return window_ && IsWindowVisible(window_);
}

COLORREF ViewWindow::colour() const {
  return window_ ? static_cast<COLORREF>(GetWindowLongPtrW(window_, GWLP_USERDATA))
                 : RGB(255, 255, 255);
}

void ViewWindow::place(const RECT& bounds) {
  if (window_)
    MoveWindow(window_, bounds.left, bounds.top, bounds.right - bounds.left,
               bounds.bottom - bounds.top, TRUE);
}

void ViewWindow::show(bool visible) {
  if (window_) ShowWindow(window_, visible ? SW_SHOWNA : SW_HIDE);
}

void ViewWindow::paint(COLORREF colour) {
  if (!window_) return;
  SetWindowLongPtrW(window_, GWLP_USERDATA, static_cast<LONG_PTR>(colour));
  InvalidateRect(window_, nullptr, FALSE);
}

void ViewWindow::move_to(HWND parent) {
  if (window_ && IsWindow(parent)) SetParent(window_, parent);
}

void ViewWindow::focus() {
  if (window_ && IsWindowVisible(window_)) SetFocus(window_);
}

void ViewWindow::destroy() {
  HWND window = std::exchange(window_, nullptr);
  // The parent may have taken it along already.
  if (!window || !IsWindow(window)) return;
  on_destroyed_with_parent_of(window, nullptr);
  {
    std::lock_guard hold(windows().lock);
    auto found = windows().live.find(window);
    if (found != windows().live.end()) found->second.painting = nullptr;
  }
  DestroyWindow(window);
}

}  // namespace corvel::webview2_double
