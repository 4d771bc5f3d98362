/*
 * Claims a file name by creating it empty in one step, so of two callers racing for it only one
 * gets true.
 */
#include "platform/new_file.h"

#include <windows.h>

#include "platform/os_error.h"

namespace corvel::platform {

Result<bool> create_new_file(const std::filesystem::path& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
    return true;
  }
  // Read before the attribute query below, which can replace the thread's last error.
  const DWORD error = GetLastError();
  if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return false;
  // A folder of that name answers "access denied".
  if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
  return fail(os_error_text(static_cast<int>(error)));
}

}  // namespace corvel::platform
