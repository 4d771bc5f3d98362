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

// Others may not make or replace anything in it.
bool is_closed_to_writers(const struct stat& info) {
  return is_ours(info) && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

Error refusal(const std::filesystem::path& path, std::string_view what) {
  return Error{path.string() + " " + std::string(what)};
}

}  // namespace

Result<std::filesystem::path> private_folder(std::string_view runtime_dir,
                                             const std::filesystem::path& own_base,
                                             std::string_view identifier) {
  struct stat info {};
  std::filesystem::path runtime(runtime_dir);
  if (runtime.is_absolute() && ::lstat(runtime.c_str(), &info) == 0 && is_private(info))
    return runtime;

  if (!own_base.is_absolute()) return fail("no folder of this user's own for the guard");
  if (::mkdir(own_base.c_str(), 0700) != 0 && errno != EEXIST)
    return fail("cannot create " + own_base.string() + ": " + os_error_text(errno));
  if (::lstat(own_base.c_str(), &info) != 0)
    return fail("cannot read " + own_base.string() + ": " + os_error_text(errno));
  if (!is_closed_to_writers(info))
    return std::unexpected(refusal(own_base, "is not a folder of this user's own"));

  auto folder = own_base / (std::string(identifier) + "-instance");
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return fail("cannot create " + folder.string() + ": " + os_error_text(errno));
  // lstat, not stat: a link planted under that name must not lead us into
  // someone else's folder.
  if (::lstat(folder.c_str(), &info) != 0)
    return fail("cannot read " + folder.string() + ": " + os_error_text(errno));
  if (!is_ours(info)) return std::unexpected(refusal(folder, "is not a folder of this user"));
  if (!is_private(info) && ::chmod(folder.c_str(), 0700) != 0)
    return fail("cannot close " + folder.string() + " to others: " + os_error_text(errno));
  return folder;
}

Result<> claim_entry(const std::filesystem::path& path, unsigned type) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0)
    return errno == ENOENT ? Result<>{}
                           : fail("cannot read " + path.string() + ": " + os_error_text(errno));
  const bool fit = info.st_uid == ::geteuid() && (info.st_mode & S_IFMT) == type;
  if (!fit) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
      return fail("cannot remove " + path.string() + ": " + os_error_text(errno));
    return {};
  }
  if ((info.st_mode & 077) != 0 && ::chmod(path.c_str(), 0600) != 0)
    return fail("cannot close " + path.string() + " to others: " + os_error_text(errno));
  return {};
}

}  // namespace corvel::platform
