#pragma once
// This run's story and every diagnostic line, time-stamped, in corvel.log
// in the user's log folder, the last runs' files kept beside it.

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "logs/capped_file.h"
#include "result.h"

namespace corvel::logs {

class RunLog {
 public:
  // Records "<time stamp> <text>". Lines from before the log is open wait
  // for it: a second launch, which hands over and ends, never opens it and
  // so never turns the running instance's files over.
  void line(std::string_view text);

  // Makes `folder` private, turns the earlier runs' files over and starts
  // corvel.log with the waiting lines. On failure nothing is kept, then or
  // later.
  Result<> open(const std::filesystem::path& folder);

  // The folder once open: the backend's own log goes there too.
  std::filesystem::path folder() const;

 private:
  mutable std::mutex lock_;
  std::vector<std::string> waiting_;
  std::unique_ptr<CappedFile> file_;
  std::filesystem::path folder_;
  bool refused_ = false;
};

// The run's one log.
RunLog& run_log();

// Opens it in the user's log folder. A folder that cannot be made or written
// costs one line on standard error, and the run goes on without logs.
void open_run_log();

// A path as UTF-8 on every system (path::string() would use the Windows
// code page, which cannot hold every name).
inline std::string path_text(const std::filesystem::path& path) {
  const auto text = path.u8string();
  return std::string(text.begin(), text.end());
}

// One event of the run's story.
inline void log_event(std::string_view text) {
  run_log().line(text);
}

}  // namespace corvel::logs
