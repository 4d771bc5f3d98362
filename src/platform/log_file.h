#pragma once
// A log file the shell writes as a run goes on. It is opened so that a link
// planted at its name is never followed: such a log is refused, not written
// through to whatever the link points at.

#include <filesystem>
#include <memory>
#include <string_view>

#include "result.h"

namespace corvel::platform {

class LogFile {
 public:
  // An empty file at `path` (a file there is truncated), readable by this
  // user alone (0600; on Windows the access its folder passes on). Fails
  // when `path` is a link (O_NOFOLLOW; a reparse point on Windows).
  static Result<std::unique_ptr<LogFile>> create(const std::filesystem::path& path);

  // Appends all of `bytes`.
  Result<> write(std::string_view bytes);

  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

 private:
  explicit LogFile(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_;  // a descriptor, or a HANDLE
};

}  // namespace corvel::platform
