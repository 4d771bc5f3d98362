// WebView2 side of engine failures: `ProcessFailed`, whose kind names the
// process (the page's renderer, a frame's, the browser, the GPU process) and
// whose reason tells a renderer's crash from its memory running out. The
// browser repeats an unresponsive renderer's report every few seconds while
// it lasts. Helper processes the browser replaces by itself cost a line.

#include <windows.h>

#include <WebView2.h>

#include <optional>
#include <string>
#include <utility>

#include "shell/wx/diagnostics.h"
#include "shell/wx/edge_msw.h"
#include "shell/wx/engine_failures.h"

namespace corvel::shell::wx {
namespace {

bool out_of_memory(ICoreWebView2ProcessFailedEventArgs* args) {
  ICoreWebView2ProcessFailedEventArgs2* args2 = nullptr;
  if (FAILED(args->QueryInterface(IID_ICoreWebView2ProcessFailedEventArgs2,
                                  reinterpret_cast<void**>(&args2))))
    return false;
  COREWEBVIEW2_PROCESS_FAILED_REASON reason = COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED;
  args2->get_Reason(&reason);
  args2->Release();
  return reason == COREWEBVIEW2_PROCESS_FAILED_REASON_OUT_OF_MEMORY;
}

std::optional<EngineFailure> failure_of(ICoreWebView2ProcessFailedEventArgs* args) {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
  if (FAILED(args->get_ProcessFailedKind(&kind))) return std::nullopt;
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
      return EngineFailure::browser_exited;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
      return out_of_memory(args) ? EngineFailure::renderer_out_of_memory
                                 : EngineFailure::renderer_crashed;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
      return EngineFailure::renderer_unresponsive;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED:
      return EngineFailure::frame_renderer_exited;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED:
      return EngineFailure::gpu_exited;
    default:
      diagnostic("a helper process of the web engine exited (kind " +
                 std::to_string(static_cast<int>(kind)) + ")");
      return std::nullopt;
  }
}

}  // namespace

void watch_engine_failures(wxWebView& view, std::function<void(EngineFailure)> report) {
  when_edge_ready(view, [report = std::move(report)](ICoreWebView2* native) {
    auto* handler = new EdgeHandler<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*,
                                    ICoreWebView2ProcessFailedEventArgs*>(
        IID_ICoreWebView2ProcessFailedEventHandler,
        [report](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
          if (auto failure = failure_of(args)) report(*failure);
          return S_OK;
        });
    EventRegistrationToken token;
    if (FAILED(native->add_ProcessFailed(handler, &token)))
      diagnostic("the web engine's failures are not watched");
    handler->Release();
  });
}

void leave_unresponsive_page(wxWebView&) {}

}  // namespace corvel::shell::wx
