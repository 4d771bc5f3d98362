/*
 * Reads a descriptor in pieces until read returns 0, since many /proc files give their size as 0.
 */
#include "platform/linux/proc_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace corvel::platform {

std::optional<std::string> read_rest(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) return text;
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    // Text gathered before a failure is dropped, so half a file never passes for a whole one.
    if (errno != EINTR) return std::nullopt;
  }
}

std::optional<std::string> read_proc_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  auto text = read_rest(fd);
  ::close(fd);
  return text;
}

}  // namespace corvel::platform
