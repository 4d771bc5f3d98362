#pragma once
// What the shell knows of the backend once the main window shows it: whether
// it runs, has stopped unexpectedly, is being started again or could not be,
// and what the page the shell then shows in the main window says.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "backend/steps.h"
#include "shell/shell.h"

namespace corvel {

// The shell's own page for a backend that stopped, on the asset origin.
inline constexpr std::string_view stopped_page = "backend_stopped.html";

enum class RecoveryPhase { running, stopped, restarting, failed };

// Registered by the first supervise_backend; the state registry keeps it for
// the rest of the run.
struct Supervision {
  std::mutex lock;
  // Guarded by `lock`.
  RecoveryPhase phase = RecoveryPhase::running;
  std::string message;           // the page's sentence while not running
  std::string shown_when_ended;  // the main window's address at the end
  std::filesystem::path resource_dir;
  std::uint16_t port = 0;
  // Set once, before anyone else can see the record.
  StartupSteps steps;
  StartupTimings timings;
};

// {"phase": "running" | "stopped" | "restarting" | "failed", "message": ...};
// a running backend's root address comes with it as "address". The lock is
// taken here.
nlohmann::json recovery_state(Supervision& supervision);

// Script that hands `state` to the page's own function for it, if the
// window shows that page.
std::string state_script(const nlohmann::json& state);

}  // namespace corvel
