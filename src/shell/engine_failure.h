#pragma once
// What the system web view reports of its own processes failing under a
// window: the page's renderer ended or stopped answering, the browser went
// (Windows: the window shell then gives the window a new web view on its
// address before it tells), or a helper process ended.

#include <functional>
#include <memory>
#include <string_view>

namespace corvel::shell {

class Window;

enum class EngineFailure {
  renderer_crashed,
  renderer_out_of_memory,  // ended for exceeding its memory limit
  renderer_unresponsive,   // told again every few seconds while it lasts
  frame_renderer_exited,   // the renderer of some of the page's frames
  browser_exited,
  gpu_exited,
};

// The kind as a diagnostic line names it ("renderer crashed").
std::string_view engine_failure_name(EngineFailure failure);

// On the event-loop thread.
using EngineFailureHook = std::function<void(const std::shared_ptr<Window>&, EngineFailure)>;

}  // namespace corvel::shell
