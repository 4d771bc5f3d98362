#pragma once
// A run's log file with a cap on its size: a run that writes without end
// must not fill the user's disk.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/log_file.h"
#include "result.h"

namespace corvel::logs {

inline constexpr std::uintmax_t run_log_cap = 10 * 1024 * 1024;

// The one line that ends a file that reached `cap`.
std::string cut_line(std::uintmax_t cap);

class CappedFile {
 public:
  // A new, empty file (one of that name is truncated; a link there is
  // refused, never written through).
  static Result<std::unique_ptr<CappedFile>> create(const std::filesystem::path& file,
                                                    std::uintmax_t cap = run_log_cap);

  // Appends `text` and flushes it, from any thread. Text that would take the
  // file past the cap is not written: the cut line is, once, and after it
  // nothing more.
  void write(std::string_view text);

  CappedFile(std::unique_ptr<platform::LogFile> out, std::uintmax_t cap);

 private:
  std::mutex lock_;
  std::unique_ptr<platform::LogFile> out_;
  std::uintmax_t cap_;
  std::uintmax_t written_ = 0;
  bool cut_ = false;
};

}  // namespace corvel::logs
