#include "platform/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os_error.h"

namespace corvel::platform {
namespace {

// Closes the descriptor on every way out.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

Error too_large(std::size_t max_bytes) {
  return Error{"larger than " + std::to_string(max_bytes) + " bytes"};
}

}  // namespace

Result<bool> path_exists(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) return true;
  if (errno == ENOENT || errno == ENOTDIR) return false;
  return std::unexpected(last_os_error());
}

Result<std::string> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes) {
  // Only regular files are opened: opening some devices has effects of its
  // own. The check is repeated on the open file below.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::unexpected(last_os_error());
  if (!S_ISREG(info.st_mode)) return fail("not a regular file");
  // O_NONBLOCK: a pipe swapped in meanwhile opens at once instead of waiting
  // for a writer; it is refused by the check that follows.
  Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) return std::unexpected(last_os_error());
  if (::fstat(file.get(), &info) != 0) return std::unexpected(last_os_error());
  if (!S_ISREG(info.st_mode)) return fail("not a regular file");
  if (static_cast<std::uintmax_t>(info.st_size) > max_bytes)
    return std::unexpected(too_large(max_bytes));

  // The file may grow while it is read: one byte beyond the limit is enough
  // to tell.
  std::string text;
  char chunk[16384];
  while (text.size() <= max_bytes) {
    ssize_t n = ::read(file.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(last_os_error());
    if (n == 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
  }
  if (text.size() > max_bytes) return std::unexpected(too_large(max_bytes));
  return text;
}

}  // namespace corvel::platform
