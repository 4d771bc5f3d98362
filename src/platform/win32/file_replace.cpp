#include "platform/file_replace.h"

#include <windows.h>
#include <aclapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/os_error.h"
#include "platform/win32/rename_by_handle.h"

namespace corvel::platform {
namespace {

// FILE_INFO_BY_HANDLE_CLASS value and flags of the Windows 10 (1607) rename;
// mingw's headers declare them only for a newer _WIN32_WINNT than ours.
constexpr auto file_rename_info_ex = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD rename_replace_if_exists = 0x1;
constexpr DWORD rename_posix_semantics = 0x2;

// FILE_RENAME_INFO as FileRenameInfoEx reads it: flags in place of the flag byte.
struct RenameInfoEx {
  DWORD flags;
  HANDLE root_directory;
  DWORD file_name_length;
  WCHAR file_name[1];
};

Error error_of(DWORD code) {
  return Error{os_error_text(static_cast<int>(code))};
}

Result<> write_all(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    // WriteFile takes a 32-bit count, so large data goes out in pieces of at most 1 GiB: 2.5 GiB
    // takes at least three calls.
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr))
      return std::unexpected(last_os_error());
    // A successful call that wrote nothing would otherwise repeat forever.
    if (written == 0) return std::unexpected(error_of(ERROR_WRITE_FAULT));
    bytes.remove_prefix(written);
  }
  return {};
}

// Gives the new file `file` the discretionary access list of `original`,
// protected from inheritance as that one is or not. The owner stays ours:
// giving a file away takes a privilege the shell does not hold.
Result<> take_access(HANDLE file, const std::filesystem::path& original) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  DWORD read = GetNamedSecurityInfoW(original.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                     nullptr, nullptr, &dacl, nullptr, &descriptor);
  if (read == ERROR_FILE_NOT_FOUND || read == ERROR_PATH_NOT_FOUND) return {};
  if (read != ERROR_SUCCESS) return std::unexpected(error_of(read));
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(descriptor, &control, &revision);
  SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION;
  what |= (control & SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION
                                        : UNPROTECTED_DACL_SECURITY_INFORMATION;
  DWORD set = SetSecurityInfo(file, SE_FILE_OBJECT, what, nullptr, nullptr, dacl, nullptr);
  LocalFree(descriptor);
  if (set != ERROR_SUCCESS) return std::unexpected(error_of(set));
  return {};
}

}  // namespace

namespace win32 {

DWORD rename_by_handle(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Renaming through a handle needs DELETE access to the source.
  HANDLE file = CreateFileW(from.c_str(), DELETE | SYNCHRONIZE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError();
  // With no root directory given, the target must be a full path; a relative one is resolved
  // against the current directory here.
  std::wstring target = std::filesystem::absolute(to).make_preferred().wstring();
  DWORD name_bytes = static_cast<DWORD>(target.size() * sizeof(wchar_t));
  // The struct already holds one WCHAR, which leaves room for the terminator. On 64-bit, a
  // 10-character name gives 24 + 20 = 44 bytes, and the copy ends at 20 + 22 = 42.
  std::vector<std::byte> buffer(sizeof(RenameInfoEx) + name_bytes);
  auto* info = reinterpret_cast<RenameInfoEx*>(buffer.data());
  info->flags = rename_replace_if_exists | rename_posix_semantics;
  info->root_directory = nullptr;
  // Counted in bytes, without the terminator that is copied below.
  info->file_name_length = name_bytes;
  std::memcpy(info->file_name, target.c_str(), name_bytes + sizeof(wchar_t));
  DWORD result = ERROR_SUCCESS;
  if (!SetFileInformationByHandle(file, file_rename_info_ex, info,
                                  static_cast<DWORD>(buffer.size())))
    result = GetLastError();
  CloseHandle(file);
  return result;
}

}  // namespace win32

Result<> create_folders(const std::filesystem::path& path) {
  // SHCreateDirectoryExW refuses relative paths.
  std::wstring full = std::filesystem::absolute(path).make_preferred().wstring();
  int code = SHCreateDirectoryExW(nullptr, full.c_str(), nullptr);
  if (code == ERROR_SUCCESS) return {};
  // An existing folder counts as success, but a file of that name does not, so the attributes
  // decide.
  if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) {
    DWORD attributes = GetFileAttributesW(full.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return {};
  }
  return std::unexpected(error_of(static_cast<DWORD>(code)));
}

Result<> create_own_folder(const std::filesystem::path& path) {
  return create_folders(path);
}

Result<> write_new_file(const std::filesystem::path& path, std::string_view bytes,
                        const std::optional<std::filesystem::path>& access_of) {
  // DeleteFileW removes a link itself, never what it points at.
  if (!DeleteFileW(path.c_str())) {
    DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) return std::unexpected(error_of(error));
  }
  // CREATE_NEW fails on anything there, a link included: never written through.
  HANDLE file =
      CreateFileW(path.c_str(), GENERIC_WRITE | READ_CONTROL | WRITE_DAC, FILE_SHARE_READ, nullptr,
                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::unexpected(last_os_error());
  auto written = access_of ? take_access(file, *access_of) : Result<>{};
  if (written) written = write_all(file, bytes);
  BOOL closed = CloseHandle(file);
  if (!written) return written;
  if (!closed) return std::unexpected(last_os_error());
  return {};
}

Result<> replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of becoming a copy.
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return {};
  DWORD error = GetLastError();
  if (error != ERROR_ACCESS_DENIED) return std::unexpected(error_of(error));
  // A target that another program has open (with delete sharing) refuses the
  // classic rename; the handle rename with POSIX semantics still replaces it.
  DWORD second = win32::rename_by_handle(from, to);
  if (second == ERROR_SUCCESS) return {};
  // The first error is reported, not the fallback's.
  return std::unexpected(error_of(error));
}

}  // namespace corvel::platform
