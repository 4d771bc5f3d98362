#include "logs/backend_output.h"

#include <cstdio>
#include <system_error>
#include <thread>
#include <utility>

#include "logs/rotation.h"

namespace corvel::logs {
namespace {

constexpr std::string_view kBackendOutputStem = "backend";

}  // namespace

Result<std::shared_ptr<BackendOutput>> BackendOutput::open(const std::filesystem::path& folder) {
  if (auto turned = rotate(folder, kBackendOutputStem); !turned)
    return std::unexpected(turned.error());
  auto file = CappedFile::create(run_file(folder, kBackendOutputStem, 0));
  if (!file) return std::unexpected(file.error());
  auto output = std::make_shared<BackendOutput>(std::move(*file));
  try {
    // Detached and never ended: the stream it writes to lives as long as we do.
    std::thread([output] { output->relay(); }).detach();
  } catch (const std::system_error& error) {
    return fail(error.what());
  }
  return output;
}

BackendOutput::BackendOutput(std::unique_ptr<CappedFile> file) : file_(std::move(file)) {}

void BackendOutput::take(std::string_view chunk) {
  file_->write(chunk);
  std::lock_guard hold(lock_);
  if (queued_ + chunk.size() > relay_limit) return;
  queue_.emplace_back(chunk);
  queued_ += chunk.size();
  waiting_.notify_one();
}

void BackendOutput::relay() {
  for (;;) {
    std::string chunk;
    {
      std::unique_lock hold(lock_);
      waiting_.wait(hold, [this] { return !queue_.empty(); });
      chunk = std::move(queue_.front());
      queue_.pop_front();
      queued_ -= chunk.size();
    }
    std::fwrite(chunk.data(), 1, chunk.size(), stderr);
    std::fflush(stderr);
  }
}

}  // namespace corvel::logs
