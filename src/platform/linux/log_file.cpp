/*
 * Writes a log straight through one descriptor, with no buffer of its own: create opens it, write
 * loops until the kernel has taken every byte, and the destructor closes it.
 */
#include "platform/log_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os_error.h"

namespace corvel::platform {

Result<std::unique_ptr<LogFile>> LogFile::create(const std::filesystem::path& path) {
  // An earlier log of that name is emptied but keeps its mode, as 0600 counts only for a new file.
  int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0 && errno == ELOOP) return fail(path.filename().string() + " is a link");
  if (fd < 0) return std::unexpected(last_os_error());
  return std::unique_ptr<LogFile>(new LogFile(fd));
}

Result<> LogFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(static_cast<int>(handle_), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(last_os_error());
    if (n == 0) return fail(os_error_text(EIO));
    // After a short write, say 10 of 30 bytes, the last 20 go next.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

LogFile::~LogFile() {
  ::close(static_cast<int>(handle_));
}

}  // namespace corvel::platform
