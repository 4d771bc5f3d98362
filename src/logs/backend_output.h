#pragma once
// The backend's standard output and error: kept in backend.log beside the
// run's own log, and passed on to our standard error for whoever reads it
// there. A slow reader there never holds the backend up: what it has not
// taken while a megabyte waits is dropped for it (the file still has it).

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "logs/capped_file.h"
#include "result.h"

namespace corvel::logs {

inline constexpr std::size_t relay_limit = 1024 * 1024;

class BackendOutput {
 public:
  // Turns the earlier runs' backend.log over and starts this run's; from
  // then on a thread of its own writes to our standard error.
  static Result<std::shared_ptr<BackendOutput>> open(const std::filesystem::path& folder);

  // One piece of the backend's output, as it came.
  void take(std::string_view chunk);

  explicit BackendOutput(std::unique_ptr<CappedFile> file);

 private:
  void relay();

  std::unique_ptr<CappedFile> file_;
  std::mutex lock_;
  std::condition_variable waiting_;
  std::deque<std::string> queue_;
  std::size_t queued_ = 0;
};

}  // namespace corvel::logs
