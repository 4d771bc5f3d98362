/*
 * Tells whether a path exists and reads whole disk files into memory under a size limit. A read
 * first checks the open handle's type, attributes and reported size, then counts the bytes that
 * really arrive.
 */
#include "platform/file_read.h"

#include <windows.h>

#include "platform/os_error.h"

namespace corvel::platform {
namespace {

class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() {
    // CreateFileW signals failure with INVALID_HANDLE_VALUE rather than null, so that is the value
    // not to close.
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

Error too_large(std::size_t max_bytes) {
  return Error{"larger than " + std::to_string(max_bytes) + " bytes"};
}

}  // namespace

Result<bool> path_exists(const std::filesystem::path& path) {
  if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  const DWORD code = GetLastError();
  // Other failures, such as denied access, leave the question open and are passed on as errors.
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return false;
  return std::unexpected(Error{os_error_text(static_cast<int>(code))});
}

Result<std::string> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes) {
  // Others may keep writing, renaming or deleting it meanwhile, as they may
  // while any Windows program reads a file.
  FileHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return std::unexpected(last_os_error());
  // A pipe or a device behind a link is not a file to read to its end.
  if (GetFileType(file.get()) != FILE_TYPE_DISK) return fail("not a regular file");
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info)) return std::unexpected(last_os_error());
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return fail("not a regular file");
  // The size comes in two 32-bit halves: high 1 and low 5 make 4294967301.
  const ULONGLONG size = (ULONGLONG{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  if (size > max_bytes) return std::unexpected(too_large(max_bytes));

  std::string text;
  char chunk[16384];
  // The file can grow after the size check, so the loop also stops once the text passes the limit,
  // by one chunk at most. A file of exactly max_bytes ends on the zero-byte read.
  while (text.size() <= max_bytes) {
    DWORD n = 0;
    if (!ReadFile(file.get(), chunk, sizeof chunk, &n, nullptr))
      return std::unexpected(last_os_error());
    if (n == 0) break;
    text.append(chunk, n);
  }
  if (text.size() > max_bytes) return std::unexpected(too_large(max_bytes));
  return text;
}

}  // namespace corvel::platform
