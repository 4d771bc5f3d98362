/*
 * Hands web addresses and folders to the shell's "open" action, so the user's default handler
 * shows them; shell errors come back as text.
 */
#include "platform/browser.h"

#include <windows.h>

#include <shellapi.h>

#include <cstdint>

#include "platform/os_error.h"
#include "platform/win32/wide.h"

namespace corvel::platform {

Result<> open_in_browser(std::string_view url) {
  // The returned HINSTANCE is really an integer status, hence the cast before comparing it with
  // 32.
  auto result = reinterpret_cast<std::intptr_t>(
      ShellExecuteW(nullptr, L"open", to_wide(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // Values up to 32 are errors; most of them are also system error codes.
  if (result <= 32) return fail(os_error_text(static_cast<int>(result)));
  return {};
}

Result<> open_folder(const std::filesystem::path& folder) {
  auto result = reinterpret_cast<std::intptr_t>(
      ShellExecuteW(nullptr, L"open", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (result <= 32) return fail(os_error_text(static_cast<int>(result)));
  return {};
}

}  // namespace corvel::platform
