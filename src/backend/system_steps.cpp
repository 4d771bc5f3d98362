#include "backend/system_steps.h"

#include <utility>

#include "backend/launch.h"
#include "backend/locate.h"
#include "backend/port.h"
#include "backend/stop.h"
#include "platform/folders.h"
#include "platform/socket.h"

namespace corvel {

std::optional<std::filesystem::path> SystemSteps::locate(
    const std::filesystem::path& resource_dir) {
  return locate_backend(resource_dir);
}

BackendConfig SystemSteps::read_config() {
  auto profile = platform::profile_dir();
  return read_backend_config(profile ? std::optional(*profile) : std::nullopt);
}

std::uint16_t SystemSteps::choose_port(std::optional<std::uint16_t> preferred) {
  return corvel::choose_port(preferred);
}

bool SystemSteps::port_free(std::uint16_t port) {
  return platform::loopback_port_free(port);
}

void SystemSteps::record_port(const std::filesystem::path& file, nlohmann::ordered_json object,
                              std::uint16_t port) {
  write_back_port(file, std::move(object), port);
}

Result<platform::ChildProcess> SystemSteps::launch(const std::filesystem::path& executable,
                                                   std::uint16_t port) {
  return launch_backend(executable, port);
}

Readiness SystemSteps::wait_ready(const shell::AppHandle& app, std::uint16_t port,
                                  const ProbeTiming& timing) {
  return wait_until_ready(
      port, timing, [&app] { return backend_exit_status(app); },
      [this, &app, port] { return listener_check_.answer_is_ours(app, port); });
}

void SystemSteps::stop(const shell::AppHandle& app) {
  stop_backend(app);
}

Result<> SystemSteps::watch(const shell::AppHandle& app, BackendEnded ended) {
  return watch_backend_end(app, std::move(ended));
}

}  // namespace corvel
