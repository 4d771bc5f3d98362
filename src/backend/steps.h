#pragma once
// The steps of bringing the backend up, each a plain function that another
// can stand in for (the tests' stand-ins log and script them), and how long
// the start-up waits at each point. The restart takes the same steps again.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "app_windows/main_window.h"
#include "app_windows/startup_error.h"
#include "backend/config.h"
#include "backend/exit_check.h"
#include "backend/launch.h"
#include "backend/listener_check.h"
#include "backend/locate.h"
#include "backend/port.h"
#include "backend/probe.h"
#include "backend/stop.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "platform/socket.h"
#include "result.h"
#include "shell/shell.h"

namespace corvel {

struct StartupSteps {
  std::function<std::optional<std::filesystem::path>(const std::filesystem::path&)> locate =
      locate_backend;
  std::function<Result<std::filesystem::path>()> profile = platform::profile_dir;
  std::function<BackendConfig(const std::optional<std::filesystem::path>&)> read_config =
      read_backend_config;
  std::function<std::uint16_t(std::optional<std::uint16_t>)> pick_port = choose_port;
  std::function<bool(std::uint16_t)> port_free = platform::loopback_port_free;
  std::function<void(const std::filesystem::path&, nlohmann::ordered_json, std::uint16_t)>
      write_back = write_back_port;
  std::function<Result<platform::ChildProcess>(const std::filesystem::path&, std::uint16_t)>
      launch = launch_backend;
  std::function<Readiness(std::uint16_t, ProbeTiming, const ExitCheck&, const AnswerCheck&)>
      wait_ready = wait_until_ready;
  // Whether the program answering on the port belongs to the registered backend.
  std::function<bool(const shell::AppHandle&, std::uint16_t)> answer_is_ours =
      [check = std::make_shared<ListenerCheck>()](const shell::AppHandle& app, std::uint16_t port) {
        return check->answer_is_ours(app, port);
      };
  std::function<std::optional<platform::ExitStatus>(const shell::AppHandle&)> exit_status =
      backend_exit_status;
  std::function<void(const shell::AppHandle&)> stop = stop_backend;
  std::function<Result<>(const shell::AppHandle&, BackendEnded)> watch = watch_backend_end;
};

struct StartupTimings {
  ProbeTiming probe{};
  std::chrono::milliseconds reveal_delay = corvel::reveal_delay;
  std::chrono::milliseconds error_wait = startup_error_wait;
};

}  // namespace corvel
