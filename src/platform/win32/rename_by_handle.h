#pragma once
// The second way to replace a file on Windows: rename through a handle on the
// source with replace-if-exists and POSIX semantics, which succeeds where
// MoveFileExW is refused because the target is open elsewhere.

#include <windows.h>

#include <filesystem>

namespace corvel::platform::win32 {

// Returns ERROR_SUCCESS or the Win32 error code of the failing call.
DWORD rename_by_handle(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace corvel::platform::win32
