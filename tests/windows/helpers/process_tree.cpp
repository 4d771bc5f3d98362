// Stands in for a backend that starts a process of its own: started with any
// argument other than "leaf" it starts a copy of itself as "leaf", writes
// "<own pid> <leaf pid>" into tree.pid in its working folder, then waits for
// ever, or with %CORVEL_TREE_EXIT% set exits with that code, leaving the leaf.
// The leaf only waits.
#include <windows.h>

#include <cwchar>
#include <string>

int main() {
  std::wstring line = GetCommandLineW();
  if (line.ends_with(L" leaf")) {
    Sleep(INFINITE);
    return 0;
  }
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring command = L"\"" + std::wstring(self) + L"\" leaf";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION leaf{};
  if (!CreateProcessW(self, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &leaf))
    return 2;
  std::string text =
      std::to_string(GetCurrentProcessId()) + " " + std::to_string(leaf.dwProcessId) + "\n";
  HANDLE file = CreateFileW(L"tree.pid.tmp", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
  MoveFileExW(L"tree.pid.tmp", L"tree.pid", MOVEFILE_REPLACE_EXISTING);
  wchar_t code[16];
  DWORD n = GetEnvironmentVariableW(L"CORVEL_TREE_EXIT", code, 16);
  if (n > 0 && n < 16) ExitProcess(static_cast<UINT>(wcstoul(code, nullptr, 0)));
  Sleep(INFINITE);
  return 0;
}
