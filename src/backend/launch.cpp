#include "backend/launch.h"

#include <string>

#include "diagnostics.h"
#include "logs/backend_output.h"
#include "logs/run_log.h"

namespace corvel {
namespace {

// Where the run keeps a log, the backend's output goes to backend.log too;
// without one it simply shares our streams.
platform::OutputSink backend_output() {
  const auto folder = logs::run_log().folder();
  if (folder.empty()) return {};
  auto output = logs::BackendOutput::open(folder);
  if (!output) {
    diagnostic("the backend's output is not kept: " + output.error().message);
    return {};
  }
  return [output = std::move(*output)](std::string_view chunk) { output->take(chunk); };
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
