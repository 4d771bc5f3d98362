// Prints what a top-level window shows, for tests that check a dialog of
// another process: one JSON object with its title and, for each visible
// child window, its class, text and style.
//
//   window_texts <title>
//   window_texts <title> --press <virtual key code>
//
// The second form brings the window to the front and types the key, as the
// keyboard would, through the system's input queue. Exits 0 after printing or
// typing, 1 when no visible top-level window has that title.
#include <windows.h>

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/win32/wide.h"

namespace {

using corvel::platform::to_utf8;
using corvel::platform::to_wide;

// The text the system keeps for a window, read without sending the window a
// message: another process's window answers messages only when its thread
// gets to them, and a read must not wait on that.
std::string text_of(HWND window) {
  std::wstring text(32768, L'\0');
  text.resize(static_cast<size_t>(
      InternalGetWindowText(window, text.data(), static_cast<int>(text.size()))));
  return to_utf8(text);
}

std::string class_of(HWND window) {
  wchar_t name[256] = {};
  GetClassNameW(window, name, 256);
  return to_utf8(name);
}

BOOL CALLBACK add_child(HWND child, LPARAM list) {
  if (!IsWindowVisible(child)) return TRUE;
  reinterpret_cast<nlohmann::json*>(list)->push_back(
      {{"class", class_of(child)},
       {"text", text_of(child)},
       {"style", static_cast<unsigned long>(GetWindowLongW(child, GWL_STYLE))}});
  return TRUE;
}

void press(HWND window, WORD key) {
  SetForegroundWindow(window);
  INPUT strokes[2] = {};
  for (auto& stroke : strokes) {
    stroke.type = INPUT_KEYBOARD;
    stroke.ki.wVk = key;
  }
  strokes[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(2, strokes, sizeof(INPUT));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && !(argc == 4 && std::string(argv[2]) == "--press")) {
    std::fputs("usage: window_texts <title> [--press <virtual key code>]\n", stderr);
    return 2;
  }
  HWND window = FindWindowW(nullptr, to_wide(argv[1]).c_str());
  // Every failure says why: a program that ends silently is one Wine never started.
  if (!window || !IsWindowVisible(window)) {
    std::fprintf(stderr, "window_texts: no visible top-level window titled %s\n", argv[1]);
    return 1;
  }
  if (argc == 4) {
    press(window, static_cast<WORD>(std::stoi(argv[3])));
    return 0;
  }
  nlohmann::json children = nlohmann::json::array();
  EnumChildWindows(window, add_child, reinterpret_cast<LPARAM>(&children));
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  nlohmann::json out = {{"title", text_of(window)}, {"pid", pid}, {"children", children}};
  std::printf("%s\n", out.dump().c_str());
  return 0;
}
