/*
 * Finds the user's standard folders and the program's own folder. The per-user paths come from the
 * shell's known-folder lookup, with the identifier appended for configuration and local data; only
 * make_private_folder creates anything on its own account.
 */
#include "platform/folders.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "platform/os_error.h"

namespace corvel::platform {
namespace {

Result<std::filesystem::path> known_folder(REFKNOWNFOLDERID id) {
  wchar_t* path = nullptr;
  HRESULT hr = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path);
  if (FAILED(hr)) {
    // The shell's buffer belongs to the caller even after a failure.
    if (path) CoTaskMemFree(path);
    // HRESULT_CODE keeps the low 16 bits: 0x80070002 becomes system error 2.
    return fail(os_error_text(static_cast<int>(HRESULT_CODE(hr))));
  }
  std::filesystem::path result(path);
  CoTaskMemFree(path);
  return result;
}

}  // namespace

Result<std::filesystem::path> profile_dir() {
  return known_folder(FOLDERID_Profile);
}

Result<std::filesystem::path> config_dir(std::string_view identifier) {
  auto base = known_folder(FOLDERID_RoamingAppData);
  if (!base) return base;
  return *base / identifier;
}

Result<std::filesystem::path> local_data_dir(std::string_view identifier) {
  auto base = known_folder(FOLDERID_LocalAppData);
  if (!base) return base;
  return *base / identifier;
}

Result<std::filesystem::path> log_dir(std::string_view identifier) {
  auto base = local_data_dir(identifier);
  if (!base) return base;
  return *base / "logs";
}

Result<> make_private_folder(const std::filesystem::path& folder) {
  std::error_code error;
  // A folder that already exists is no error.
  std::filesystem::create_directories(folder, error);
  if (error) return fail(error.message());
  return {};
}

Result<std::filesystem::path> executable_dir() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::unexpected(last_os_error());
    // A full buffer means the path was cut off, so only a smaller count is accepted; otherwise the
    // buffer doubles, from 260 to 520 characters and so on.
    if (n < buffer.size()) {
      buffer.resize(n);
      return std::filesystem::path(buffer).parent_path();
    }
    buffer.resize(buffer.size() * 2);
  }
}

Result<std::filesystem::path> downloads_dir() {
  return known_folder(FOLDERID_Downloads);
}

}  // namespace corvel::platform
