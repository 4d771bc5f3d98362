#include "logs/run_log.h"

#include <cstdio>
#include <utility>

#include "identity.h"
#include "logs/rotation.h"
#include "logs/timestamp.h"
#include "platform/folders.h"

namespace corvel::logs {
namespace {

// Before the log opens only a handful of lines come; a bound keeps a run
// that never opens it from gathering them for ever.
constexpr std::size_t kMaxWaiting = 1000;
constexpr std::string_view kRunLogStem = "corvel";

}  // namespace

void RunLog::line(std::string_view text) {
  std::string stamped = timestamp_now() + " ";
  stamped.append(text);
  stamped.push_back('\n');
  std::lock_guard hold(lock_);
  if (file_)
    file_->write(stamped);
  else if (!refused_ && waiting_.size() < kMaxWaiting)
    waiting_.push_back(std::move(stamped));
}

Result<> RunLog::open(const std::filesystem::path& folder) {
  std::lock_guard hold(lock_);
  auto opened = [&]() -> Result<std::unique_ptr<CappedFile>> {
    if (auto made = platform::make_private_folder(folder); !made)
      return std::unexpected(made.error());
    if (auto turned = rotate(folder, kRunLogStem); !turned) return std::unexpected(turned.error());
    return CappedFile::create(run_file(folder, kRunLogStem, 0));
  }();
  if (!opened) {
    refused_ = true;
    waiting_.clear();
    return std::unexpected(opened.error());
  }
  file_ = std::move(*opened);
  folder_ = folder;
  for (const auto& waiting : std::exchange(waiting_, {})) file_->write(waiting);
  return {};
}

std::filesystem::path RunLog::folder() const {
  std::lock_guard hold(lock_);
  return folder_;
}

RunLog& run_log() {
  // Never destroyed: detached threads may still log while the process ends.
  static auto* log = new RunLog;
  return *log;
}

void open_run_log() {
  auto folder = platform::log_dir(identity::identifier);
  auto opened = folder ? run_log().open(*folder) : Result<>(std::unexpected(folder.error()));
  if (opened) return;
  std::string line = "[corvel] no log for this run: ";
  if (folder) line += folder->string() + ": ";
  line += opened.error().message + "\n";
  // Straight to the stream: a diagnostic would go to the log that failed.
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace corvel::logs
