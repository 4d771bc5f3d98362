#include "platform/linux/private_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os_error.h"

namespace corvel::platform {
namespace {

bool is_ours(const struct stat& info) {
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
}

bool is_private(const struct stat& info) {
  return is_ours(info) && (info.st_mode & 077) == 0;
}

}  // namespace

Result<std::filesystem::path> private_folder(std::string_view runtime_dir,
                                             const std::filesystem::path& shared_base,
                                             std::string_view identifier) {
  struct stat info {};
  std::filesystem::path runtime(runtime_dir);
  if (runtime.is_absolute() && ::lstat(runtime.c_str(), &info) == 0 && is_private(info))
    return runtime;

  auto folder = shared_base /
                (std::string(identifier) + "-" + std::to_string(static_cast<long>(::geteuid())));
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return fail("cannot create " + folder.string() + ": " + os_error_text(errno));
  // lstat, not stat: a link planted under that name by someone else must not
  // lead us into their folder.
  if (::lstat(folder.c_str(), &info) != 0)
    return fail("cannot read " + folder.string() + ": " + os_error_text(errno));
  if (!is_ours(info)) return fail(folder.string() + " is not a folder of this user");
  if (!is_private(info) && ::chmod(folder.c_str(), 0700) != 0)
    return fail("cannot close " + folder.string() + " to others: " + os_error_text(errno));
  return folder;
}

}  // namespace corvel::platform
