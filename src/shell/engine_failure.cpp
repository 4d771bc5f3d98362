#include "shell/engine_failure.h"

namespace corvel::shell {

std::string_view engine_failure_name(EngineFailure failure) {
  switch (failure) {
    case EngineFailure::renderer_crashed:
      return "renderer crashed";
    case EngineFailure::renderer_out_of_memory:
      return "renderer exceeded its memory limit";
    case EngineFailure::renderer_unresponsive:
      return "renderer unresponsive";
    case EngineFailure::frame_renderer_exited:
      return "frame renderer exited";
    case EngineFailure::browser_exited:
      return "browser process exited";
    case EngineFailure::gpu_exited:
      return "GPU process exited";
  }
  return "unknown failure";
}

}  // namespace corvel::shell
