/*
 * Creates an empty file unless the name is taken; O_EXCL makes test and creation one step, and
 * even a dangling link gives false.
 */
#include "platform/new_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os_error.h"

namespace corvel::platform {

Result<bool> create_new_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    return std::unexpected(last_os_error());
  }
  ::close(fd);
  return true;
}

}  // namespace corvel::platform
