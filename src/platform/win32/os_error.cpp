#include "platform/os_error.h"

#include <windows.h>

#include <cstdio>

#include "platform/win32/hresult.h"
#include "platform/win32/wide.h"

namespace corvel::platform {
namespace {

// The system's text for `code`, which may be an error code or an HRESULT.
std::string system_text(DWORD code) {
  wchar_t* buffer = nullptr;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text(buffer ? buffer : L"", length);
  if (buffer) LocalFree(buffer);
  // The system's texts end in a line break (and often a period and blank).
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
    text.pop_back();
  if (text.empty()) text = L"Unknown error";
  return to_utf8(text);
}

}  // namespace

std::string os_error_text(int code) {
  return system_text(static_cast<DWORD>(code)) + " (os error " + std::to_string(code) + ")";
}

std::string hresult_text(HRESULT hr) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(hr));
  return system_text(static_cast<DWORD>(hr)) + " (" + hex + ")";
}

int last_os_error_code() {
  return static_cast<int>(GetLastError());
}

}  // namespace corvel::platform
