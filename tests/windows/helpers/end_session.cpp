// Ends the user's session for one program as Windows does at log-off, for
// the last program it asks: every top-level window of the process that owns
// the visible window titled <title> is asked WM_QUERYENDSESSION and told
// WM_ENDSESSION right after its answer. The moment the last of them has
// answered (Windows may end the process then), it
// prints what was already done by then:
//   {"windows":n,"file_exists":bool,"process_running":bool}
// for the file <file> and the process <pid> (say, the program's backend).
// With "forced", as at a forced log-off (EWX_FORCE), nobody is asked: the
// windows are only told.
//
//   end_session <title> <file> <pid> [forced]
//
// Exits 1 when no visible window has that title.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

struct Search {
  std::wstring title;
  DWORD owner = 0;
  HWND titled = nullptr;
  std::vector<HWND> windows;
};

BOOL CALLBACK owner_of_title(HWND window, LPARAM search) {
  auto* wanted = reinterpret_cast<Search*>(search);
  wchar_t title[512] = {};
  InternalGetWindowText(window, title, 512);
  if (!IsWindowVisible(window) || wanted->title != title) return TRUE;
  GetWindowThreadProcessId(window, &wanted->owner);
  wanted->titled = window;
  return FALSE;
}

// The titled window comes last: its answer is the process's last.
BOOL CALLBACK windows_of_owner(HWND window, LPARAM search) {
  auto* wanted = reinterpret_cast<Search*>(search);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == wanted->owner && window != wanted->titled) wanted->windows.push_back(window);
  return TRUE;
}

bool running(DWORD pid) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (!process) return false;
  const bool still = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return still;
}

}  // namespace

int main() {
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!argv || count < 4 || count > 5) {
    std::fputs("usage: end_session <title> <state file> <backend pid> [forced]\n", stderr);
    return 2;
  }
  const bool forced = count == 5 && std::wstring(argv[4]) == L"forced";
  Search search;
  search.title = argv[1];
  const std::wstring file = argv[2];
  const DWORD pid = std::wcstoul(argv[3], nullptr, 10);
  LocalFree(argv);
  EnumWindows(owner_of_title, reinterpret_cast<LPARAM>(&search));
  if (!search.owner) {
    std::fputs("end_session: no visible top-level window has that title\n", stderr);
    return 1;
  }
  EnumWindows(windows_of_owner, reinterpret_cast<LPARAM>(&search));
  search.windows.push_back(search.titled);
  // The last program asked is told at once: nothing of it runs between its
  // answer and the end.
  DWORD_PTR answer = 0;
  for (HWND window : search.windows) {
    if (!forced)
      SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, 20'000,
                          &answer);
    SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL, 20'000,
                        &answer);
  }
  nlohmann::json out = {
      {"windows", search.windows.size()},
      {"file_exists", GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES},
      {"process_running", running(pid)}};
  std::printf("%s\n", out.dump().c_str());
  return 0;
}
