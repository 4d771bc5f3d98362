#include "backend/launch.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "diagnostics.h"
#include "logs/backend_output.h"
#include "logs/run_log.h"

namespace corvel {
namespace {

// The run's backend.log, opened by the first launch. A restarted backend
// writes on in the same file: opening it again would turn the run's own log
// over as if a new run had begun (and on Windows fail, the file being open).
std::shared_ptr<logs::BackendOutput> run_backend_output() {
  static std::mutex lock;
  static std::optional<std::shared_ptr<logs::BackendOutput>> opened;
  std::lock_guard hold(lock);
  if (opened) return *opened;
  opened.emplace();
  const auto folder = logs::run_log().folder();
  if (folder.empty()) return nullptr;
  auto output = logs::BackendOutput::open(folder);
  if (!output) {
    diagnostic("the backend's output is not kept: " + output.error().message);
    return nullptr;
  }
  return *opened = std::move(*output);
}

// Where the run keeps a log, the backend's output goes to backend.log too;
// without one it simply shares our streams.
platform::OutputSink backend_output() {
  auto output = run_backend_output();
  if (!output) return {};
  return [output = std::move(output)](std::string_view chunk) { output->take(chunk); };
}

}  // namespace

Result<platform::ChildProcess> launch_backend(const std::filesystem::path& executable,
                                              std::uint16_t port) {
  auto output = backend_output();
  if (!output)
    return platform::ChildProcess::spawn(executable, {std::to_string(port)},
                                         executable.parent_path());
  return platform::ChildProcess::spawn(executable, {std::to_string(port)}, executable.parent_path(),
                                       std::move(output));
}

}  // namespace corvel
