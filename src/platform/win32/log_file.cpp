/*
 * Creates or empties a log file and owns its Win32 handle until the destructor closes it. The
 * handle is held as an integer, which handle_of turns back for each call.
 */
#include "platform/log_file.h"

#include <windows.h>

#include <algorithm>

#include "platform/os_error.h"

namespace corvel::platform {
namespace {

HANDLE handle_of(std::intptr_t value) {
  return reinterpret_cast<HANDLE>(value);
}

}  // namespace

Result<std::unique_ptr<LogFile>> LogFile::create(const std::filesystem::path& path) {
  // A link (any reparse point) is refused; FILE_FLAG_OPEN_REPARSE_POINT keeps
  // one made in between from being followed.
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return fail(path.filename().string() + " is a link");
  // CREATE_ALWAYS empties an existing file; without FILE_SHARE_DELETE others cannot delete or
  // rename it while it is open.
  HANDLE file =
      CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::unexpected(last_os_error());
  return std::unique_ptr<LogFile>(new LogFile(reinterpret_cast<std::intptr_t>(file)));
}

Result<> LogFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    // WriteFile takes a 32-bit length, so 2.5 GiB goes out as 1, 1 and 0.5 GiB.
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(handle_of(handle_), bytes.data(), chunk, &written, nullptr))
      return std::unexpected(last_os_error());
    // A success that wrote nothing would otherwise repeat this loop forever.
    if (written == 0) return fail(os_error_text(ERROR_WRITE_FAULT));
    bytes.remove_prefix(written);
  }
  return {};
}

LogFile::~LogFile() {
  CloseHandle(handle_of(handle_));
}

}  // namespace corvel::platform
