#include "startup.h"

#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "backend/exit_status_text.h"
#include "backend_state.h"
#include "logs/run_log.h"

namespace corvel {
namespace {

constexpr std::string_view not_found_message =
    "安裝不完整：找不到後端程式（backend/velkin-backend）。請重新安裝。";
constexpr std::string_view launch_failed_prefix = "後端啟動失敗：";
constexpr std::string_view not_ready_message =
    "後端在 90 秒內沒有就緒。防毒軟體可能正在掃描，請再開一次；持續失敗請聯絡開發者。";
constexpr std::string_view no_main_window_message = "無法建立主視窗。";

std::string exited_message(const platform::ExitStatus& status) {
  return "後端在就緒前結束（" + exit_status_text(status) + "）。請再開一次；持續失敗請聯絡開發者。";
}

// Nothing here ends the start-up: without a usable configuration there is
// just no preferred port, and a failed write only costs a diagnostic line.
std::uint16_t prepare_port(const StartupSteps& steps) {
  auto profile = steps.profile();
  auto config =
      steps.read_config(profile ? std::optional<std::filesystem::path>(*profile) : std::nullopt);
  const std::uint16_t port = steps.pick_port(config.preferred_port);
  if (config.object) steps.write_back(config.path, std::move(*config.object), port);
  return port;
}

// From here on the backend's lifetime belongs to BackendState: whoever stops
// the backend later finds it in the registry.
void register_backend(const shell::AppHandle& app, platform::ChildProcess child) {
  auto state = std::make_shared<BackendState>();
  state->slot.emplace(std::move(child));
  app->state().manage(std::move(state));
}

long long milliseconds_since(std::chrono::steady_clock::time_point start) {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now() - start).count();
}

std::string health_url(std::uint16_t port) {
  return "http://127.0.0.1:" + std::to_string(port) + "/health";
}

}  // namespace

void run_startup(const shell::AppHandle& app, const std::filesystem::path& resource_dir,
                 const StartupSteps& steps, const StartupTimings& timings) {
  logs::log_event("resource folder " + logs::path_text(resource_dir));
  auto executable = steps.locate(resource_dir);
  if (!executable) return show_startup_error(app, not_found_message, timings.error_wait);
  logs::log_event("backend " + logs::path_text(*executable));

  const std::uint16_t port = prepare_port(steps);
  logs::log_event("port " + std::to_string(port));

  {
    auto gate = app->state().try_get<BackendLaunchGate>();
    std::unique_lock<std::mutex> hold;
    if (gate) hold = std::unique_lock(gate->lock);
    // The run is ending (the loading window was closed): nobody would stop
    // a backend started now.
    if (gate && gate->closed) return;
    auto child = steps.launch(*executable, port);
    if (!child) {
      hold = {};
      const std::string message = std::string(launch_failed_prefix) + child.error().message;
      return show_startup_error(app, message, timings.error_wait);
    }
    logs::log_event("backend pid " + std::to_string(child->id()));
    register_backend(app, std::move(*child));
  }
  // While the backend starts, the main window's web view-to-be finds its way
  // to it, so the main page does not pay for that later.
  app->warm_standby_web_view(health_url(port));

  const auto probing = std::chrono::steady_clock::now();
  const auto readiness =
      steps.wait_ready(port, timings.probe, [&] { return steps.exit_status(app); });
  if (readiness.kind != Readiness::ready) {
    // An ended backend may leave children of its own: the stop ends them.
    steps.stop(app);
    const std::string message = readiness.kind == Readiness::exited
                                    ? exited_message(readiness.exit_status)
                                    : std::string(not_ready_message);
    return show_startup_error(app, message, timings.error_wait);
  }
  logs::log_event("ready after " + std::to_string(milliseconds_since(probing)) + " ms");

  auto main_window = create_main_window(app, port);
  if (!main_window) {
    steps.stop(app);
    return show_startup_error(app, no_main_window_message, timings.error_wait);
  }
  start_delayed_reveal(std::move(*main_window), timings.reveal_delay);
}

Result<> setup_hook(const shell::AppHandle& app) {
  return setup_hook(app, {}, {});
}

Result<> setup_hook(const shell::AppHandle& app, StartupSteps steps, StartupTimings timings) {
  auto resource_dir = app->resource_dir();
  if (!resource_dir) return fail("找不到資源目錄：" + resource_dir.error().message);
  // Before the worker exists: the run may end at any moment from now on.
  app->state().manage(std::make_shared<BackendLaunchGate>());
  try {
    std::thread(run_startup, app, std::move(*resource_dir), std::move(steps), timings).detach();
  } catch (const std::system_error& error) {
    return fail(std::string("無法建立啟動執行緒：") + error.what());
  }
  return {};
}

}  // namespace corvel
