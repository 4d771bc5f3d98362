// Reads and changes the place of another process's top-level window, as the
// user's own moves would, for tests of what the shell remembers of it.
//
//   window_place <title>                       prints
//   {"x","y","width","height","maximized","minimized"} window_place <title> move <x> <y> <w> <h>
//   outer corner at x,y, client area w x h window_place <title> maximize | restore
//
// x and y are the outer frame's corner, width and height the client area's
// size, all in the system's own coordinates. Exits 1 when no visible
// top-level window has that title, 3 when the system refuses the change.
// What it prints also names the process that owns the window ("pid");
// "minimize" is an action too.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/win32/wide.h"

namespace {

struct Place {
  RECT outer{};
  RECT client{};
};

Place place_of(HWND window) {
  Place place;
  GetWindowRect(window, &place.outer);
  GetClientRect(window, &place.client);
  return place;
}

void print(HWND window) {
  Place place = place_of(window);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  nlohmann::json out = {{"x", place.outer.left},
                        {"y", place.outer.top},
                        {"width", place.client.right},
                        {"height", place.client.bottom},
                        {"maximized", IsZoomed(window) != FALSE},
                        {"minimized", IsIconic(window) != FALSE},
                        {"pid", owner}};
  std::printf("%s\n", out.dump().c_str());
}

// The frame's own width and height are kept, so the client area gets w x h.
bool move(HWND window, int x, int y, int width, int height) {
  Place place = place_of(window);
  int frame_width = (place.outer.right - place.outer.left) - place.client.right;
  int frame_height = (place.outer.bottom - place.outer.top) - place.client.bottom;
  return SetWindowPos(window, nullptr, x, y, width + frame_width, height + frame_height,
                      SWP_NOZORDER | SWP_NOACTIVATE) != FALSE;
}

struct Search {
  std::wstring title;
  HWND found = nullptr;
};

// Windows of one title may be hidden (one on its way out, one not shown yet).
BOOL CALLBACK visible_with_title(HWND window, LPARAM search) {
  auto* wanted = reinterpret_cast<Search*>(search);
  wchar_t title[512] = {};
  InternalGetWindowText(window, title, 512);
  if (!IsWindowVisible(window) || wanted->title != title) return TRUE;
  wanted->found = window;
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: window_place <title> [move x y w h | maximize | restore]\n", stderr);
    return 2;
  }
  // The title as typed: argv holds it in the ANSI code page, which may not have its characters.
  int count = 0;
  LPWSTR* wide_argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide_argv || count != argc) {
    std::fputs("window_place: the command line cannot be read\n", stderr);
    return 2;
  }
  Search search{wide_argv[1]};
  LocalFree(wide_argv);
  EnumWindows(visible_with_title, reinterpret_cast<LPARAM>(&search));
  HWND window = search.found;
  // Every failure says why: a program that ends silently is one Wine never started.
  if (!window) {
    std::fputs("window_place: no visible top-level window has that title\n", stderr);
    return 1;
  }
  std::string action = argc > 2 ? argv[2] : "";
  if (action.empty()) {
    print(window);
    return 0;
  }
  if (action == "move" && argc == 7) {
    if (move(window, std::stoi(argv[3]), std::stoi(argv[4]), std::stoi(argv[5]),
             std::stoi(argv[6])))
      return 0;
    std::fputs("window_place: the system refused the move\n", stderr);
    return 3;
  }
  // ShowWindow answers whether the window was visible before, not success.
  if (action == "maximize") return ShowWindow(window, SW_MAXIMIZE), 0;
  if (action == "restore") return ShowWindow(window, SW_RESTORE), 0;
  if (action == "minimize") return ShowWindow(window, SW_MINIMIZE), 0;
  std::fputs("window_place: unknown action\n", stderr);
  return 2;
}
