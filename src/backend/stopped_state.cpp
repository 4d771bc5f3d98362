#include "backend/stopped_state.h"

#include <mutex>

#include "backend/recovery_choices.h"

namespace corvel {
namespace {

// The page's words for the phases it sees.
std::string_view phase_name(BackendPhase phase) {
  switch (phase) {
    case BackendPhase::ended:
      return "stopped";
    case BackendPhase::restarting:
      return "restarting";
    case BackendPhase::failed:
      return "failed";
    case BackendPhase::idle:
    case BackendPhase::launching:
    case BackendPhase::running:
      return "running";
  }
  return "running";
}

}  // namespace

nlohmann::json recovery_state(BackendState& backend) {
  std::lock_guard hold(backend.lock);
  return recovery_state_held(backend);
}

nlohmann::json recovery_state_held(const BackendState& backend) {
  nlohmann::json state = {{"phase", phase_name(backend.phase)}, {"message", backend.message}};
  if (phase_name(backend.phase) == "running") state["address"] = backend_root(backend.port);
  return state;
}

std::string state_script(const nlohmann::json& state) {
  // ASCII only, every other character escaped: the text is script source.
  const std::string literal = state.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  return "window.corvelShowState && window.corvelShowState(" + literal + ")";
}

}  // namespace corvel
