// Lists the running processes whose executable lies in a folder, one
// "<pid> <image path>" line each, so that a test can tell whether the backend
// it started (from its own copy of the install) or anything that backend
// started from there is still alive: by where it runs from, never by a name
// that another test's processes share, nor by a pid the system may have given
// to a newer process.
//
//   processes_in <folder>
//
// Exits 0 (with or without lines), 2 when the process list cannot be read.
#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cwctype>
#include <string>

#include "platform/win32/wide.h"

namespace {

std::wstring lowered(std::wstring text) {
  for (auto& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

std::wstring image_of(DWORD pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return {};
  wchar_t path[32768];
  DWORD size = static_cast<DWORD>(std::size(path));
  std::wstring image;
  if (QueryFullProcessImageNameW(process, 0, path, &size)) image.assign(path, size);
  DWORD code = 0;
  if (!GetExitCodeProcess(process, &code) || code != STILL_ACTIVE) image.clear();
  CloseHandle(process);
  return image;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc != 2) {
    std::fputs("usage: processes_in <folder>\n", stderr);
    return 2;
  }
  std::wstring folder = lowered(argv[1]);
  if (!folder.empty() && folder.back() != L'\\') folder += L'\\';

  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) {
    std::fputs("processes_in: the process list cannot be read\n", stderr);
    return 2;
  }
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    std::wstring image = image_of(entry.th32ProcessID);
    if (!image.empty() && lowered(image).starts_with(folder))
      std::printf("%lu %s\n", entry.th32ProcessID, corvel::platform::to_utf8(image).c_str());
  }
  CloseHandle(snapshot);
  return 0;
}
