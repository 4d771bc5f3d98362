#pragma once
// The steps of bringing the backend up and keeping it, grouped as the
// start-up takes them: find the backend and its configuration, choose and
// record its port, launch it, wait until it answers, stop it, watch for its
// end. The restart takes the same steps again. SystemSteps
// (backend/system_steps.h) takes them for real; the tests' stand-ins derive
// from it to log and script a few.

#include <cstdint>
#include <filesystem>
#include <optional>

#include <nlohmann/json.hpp>

#include "backend/config.h"
#include "backend/exit_check.h"
#include "backend/probe.h"
#include "platform/process.h"
#include "result.h"
#include "shell/shell.h"

namespace corvel {

class StartupSteps {
 public:
  virtual ~StartupSteps() = default;

  // Finding the backend under the resource folder, and its configuration in
  // the user's profile (none to be had when the profile is unknown).
  virtual std::optional<std::filesystem::path> locate(
      const std::filesystem::path& resource_dir) = 0;
  virtual BackendConfig read_config() = 0;

  // Choosing its port near the preferred one, or asking whether one is
  // free, and recording the chosen one in the configuration file.
  virtual std::uint16_t choose_port(std::optional<std::uint16_t> preferred) = 0;
  virtual bool port_free(std::uint16_t port) = 0;
  virtual void record_port(const std::filesystem::path& file, nlohmann::ordered_json object,
                           std::uint16_t port) = 0;

  virtual Result<platform::ChildProcess> launch(const std::filesystem::path& executable,
                                                std::uint16_t port) = 0;

  // Waits until the registered backend answers on `port` (an answer counts
  // only when the program that gives it is ours), it ends, or the limit.
  virtual Readiness wait_ready(const shell::AppHandle& app, std::uint16_t port,
                               const ProbeTiming& timing) = 0;

  // Ending the registered backend and its tree; watching for its end.
  virtual void stop(const shell::AppHandle& app) = 0;
  virtual Result<> watch(const shell::AppHandle& app, BackendEnded ended) = 0;
};

}  // namespace corvel
