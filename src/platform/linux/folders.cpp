#include "platform/folders.h"

#include <glib.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <system_error>

#include "platform/os_error.h"

namespace corvel::platform {
namespace {

// An XDG variable counts only when it holds an absolute path.
std::optional<std::filesystem::path> xdg_dir(const char* variable) {
  const char* value = std::getenv(variable);
  if (value && value[0] == '/') return std::filesystem::path(value);
  return std::nullopt;
}

Result<std::filesystem::path> under_home(const char* variable, const char* fallback,
                                         std::string_view identifier) {
  if (auto base = xdg_dir(variable)) return *base / identifier;
  auto home = profile_dir();
  if (!home) return home;
  return *home / fallback / identifier;
}

}  // namespace

// Like the Windows known folder, a profile folder that does not exist is no
// profile folder: nothing is created in its place.
Result<std::filesystem::path> profile_dir() {
  std::filesystem::path home;
  if (const char* variable = std::getenv("HOME"); variable && variable[0] == '/')
    home = variable;
  else if (const passwd* entry = getpwuid(getuid());
           entry && entry->pw_dir && entry->pw_dir[0] == '/')
    home = entry->pw_dir;
  else
    return fail("no home folder for this user");
  std::error_code error;
  if (!std::filesystem::is_directory(home, error))
    return fail(os_error_text(error ? error.value() : ENOENT));
  return home;
}

Result<std::filesystem::path> config_dir(std::string_view identifier) {
  return under_home("XDG_CONFIG_HOME", ".config", identifier);
}

Result<std::filesystem::path> local_data_dir(std::string_view identifier) {
  return under_home("XDG_DATA_HOME", ".local/share", identifier);
}

Result<std::filesystem::path> log_dir(std::string_view identifier) {
  auto base = under_home("XDG_STATE_HOME", ".local/state", identifier);
  if (!base) return base;
  return *base / "logs";
}

Result<> make_private_folder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder.parent_path().parent_path(), error);
  if (error) return fail(os_error_text(error.value()));
  // Made closed rather than closed afterwards: no moment in which others
  // may look in. One made earlier with a laxer mode is closed now.
  for (const auto& level : {folder.parent_path(), folder}) {
    if (::mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) return fail(os_error_text(errno));
    if (::chmod(level.c_str(), 0700) != 0) return fail(os_error_text(errno));
  }
  return {};
}

Result<std::filesystem::path> executable_dir() {
  std::error_code error;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return fail(os_error_text(error.value()));
  return exe.parent_path();
}

Result<std::filesystem::path> downloads_dir() {
  auto home = profile_dir();
  if (!home) return home;
  // GLib reads $XDG_CONFIG_HOME/user-dirs.dirs, as the desktop writes it.
  const char* xdg = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (xdg && xdg[0] == '/') return std::filesystem::path(xdg);
  return *home / "Downloads";
}

}  // namespace corvel::platform
