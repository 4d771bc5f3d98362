#include "backend/stopped_state.h"

#include "backend/recovery_choices.h"

namespace corvel {
namespace {

std::string_view phase_name(RecoveryPhase phase) {
  switch (phase) {
    case RecoveryPhase::running:
      return "running";
    case RecoveryPhase::stopped:
      return "stopped";
    case RecoveryPhase::restarting:
      return "restarting";
    case RecoveryPhase::failed:
      return "failed";
  }
  return "running";
}

}  // namespace

nlohmann::json recovery_state(Supervision& supervision) {
  std::lock_guard hold(supervision.lock);
  nlohmann::json state = {{"phase", phase_name(supervision.phase)},
                          {"message", supervision.message}};
  if (supervision.phase == RecoveryPhase::running)
    state["address"] = backend_root(supervision.port);
  return state;
}

std::string state_script(const nlohmann::json& state) {
  // ASCII only, every other character escaped: the text is script source.
  const std::string literal = state.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  return "window.corvelShowState && window.corvelShowState(" + literal + ")";
}

}  // namespace corvel
