#include "platform/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/os_error.h"

namespace corvel::platform {
namespace {

Result<> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(last_os_error());
    if (n == 0) return fail(os_error_text(EIO));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Gives the new file `fd` what `original` has: owner and group where we may
// (only root gives a file away), then its mode. A group that cannot be kept
// loses its bits, so the file is never open to a group it was closed to.
Result<> take_access(int fd, const std::filesystem::path& original) {
  struct stat info {};
  if (::lstat(original.c_str(), &info) != 0)
    return errno == ENOENT ? Result<>{} : std::unexpected(last_os_error());
  if (!S_ISREG(info.st_mode)) return {};  // a link or odd node: nothing to keep
  mode_t mode = info.st_mode & 07777;
  if (info.st_uid != ::geteuid() && ::fchown(fd, info.st_uid, static_cast<gid_t>(-1)) != 0 &&
      errno != EPERM)
    return std::unexpected(last_os_error());
  if (info.st_gid != ::getegid() && ::fchown(fd, static_cast<uid_t>(-1), info.st_gid) != 0) {
    if (errno != EPERM) return std::unexpected(last_os_error());
    mode &= ~static_cast<mode_t>(S_IRWXG | S_ISGID);
  }
  // After the owner: a change of owner clears the set-id bits.
  if (::fchmod(fd, mode) != 0) return std::unexpected(last_os_error());
  return {};
}

}  // namespace

Result<> create_own_folder(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  if (error) return fail(os_error_text(error.value()));  // errno values here
  // Made closed rather than closed afterwards: no moment in which others may
  // look in. An existing folder is someone's choice and stays as it is.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(last_os_error());
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::unexpected(last_os_error());
  if (!S_ISDIR(info.st_mode)) return fail(os_error_text(ENOTDIR));
  return {};
}

Result<> create_folders(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error) return fail(os_error_text(error.value()));  // errno values here
  return {};
}

Result<> write_new_file(const std::filesystem::path& path, std::string_view bytes,
                        const std::optional<std::filesystem::path>& access_of) {
  // unlink removes a link itself, never what it points at.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return std::unexpected(last_os_error());
  // Something planted again since is refused here, not written through.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(last_os_error());
  auto written = access_of ? take_access(fd, *access_of) : Result<>{};
  if (written) written = write_all(fd, bytes);
  // A failed close can mean the data never reached the file (NFS, quota).
  int closed = ::close(fd);
  if (!written) return written;
  if (closed != 0) return std::unexpected(last_os_error());
  return {};
}

Result<> replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(last_os_error());
  return {};
}

}  // namespace corvel::platform
