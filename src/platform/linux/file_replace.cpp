#include "platform/file_replace.h"

#include <fcntl.h>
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

}  // namespace

Result<> create_folders(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error) return fail(os_error_text(error.value()));  // errno values here
  return {};
}

Result<> write_new_file(const std::filesystem::path& path, std::string_view bytes) {
  // unlink removes a link itself, never what it points at.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return std::unexpected(last_os_error());
  // Something planted again since is refused here, not written through.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(last_os_error());
  auto written = write_all(fd, bytes);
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
