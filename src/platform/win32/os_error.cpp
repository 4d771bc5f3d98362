#include "platform/os_error.h"

#include <windows.h>

#include "platform/win32/wide.h"

namespace corvel::platform {

std::string os_error_text(int code) {
  wchar_t* buffer = nullptr;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text(buffer ? buffer : L"", length);
  if (buffer) LocalFree(buffer);
  // The system's texts end in a line break (and often a period and blank).
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
    text.pop_back();
  if (text.empty()) text = L"Unknown error";
  return to_utf8(text) + " (os error " + std::to_string(code) + ")";
}

int last_os_error_code() {
  return static_cast<int>(GetLastError());
}

}  // namespace corvel::platform
