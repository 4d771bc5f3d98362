// WebKitGTK side of engine failures: the web process that ends
// (`web-process-terminated`: a crash, or its memory limit) and the one that
// stops answering (`is-web-process-responsive`). A process the shell ended
// itself through the API is no failure.

#include <webkit2/webkit2.h>

#include <utility>

#include "shell/wx/engine_failures.h"

namespace corvel::shell::wx {
namespace {

// How often a renderer that still does not answer is told again.
constexpr guint unresponsive_repeat_ms = 2'000;

struct Watch {
  std::function<void(EngineFailure)> report;
  guint repeat = 0;  // the source that tells again, while unresponsive
};

void stop_repeating(Watch& watch) {
  if (watch.repeat) g_source_remove(std::exchange(watch.repeat, 0));
}

void forget(gpointer data) {
  auto* watch = static_cast<Watch*>(data);
  stop_repeating(*watch);
  delete watch;
}

void on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* watch = static_cast<Watch*>(data);
  stop_repeating(*watch);
  if (reason == WEBKIT_WEB_PROCESS_CRASHED)
    watch->report(EngineFailure::renderer_crashed);
  else if (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT)
    watch->report(EngineFailure::renderer_out_of_memory);
}

gboolean still_unresponsive(gpointer data) {
  auto* watch = static_cast<Watch*>(data);
  watch->report(EngineFailure::renderer_unresponsive);
  return G_SOURCE_CONTINUE;
}

void on_responsiveness(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto* watch = static_cast<Watch*>(data);
  if (webkit_web_view_get_is_web_process_responsive(view)) {
    stop_repeating(*watch);
    return;
  }
  if (watch->repeat) return;
  watch->report(EngineFailure::renderer_unresponsive);
  watch->repeat = g_timeout_add(unresponsive_repeat_ms, still_unresponsive, watch);
}

}  // namespace

void watch_engine_failures(wxWebView& view, std::function<void(EngineFailure)> report) {
  auto* native = static_cast<WebKitWebView*>(view.GetNativeBackend());
  if (!native) return;
  // Goes with the view, when its handlers go: a view may be watched more
  // than once (a standby view, then the window that takes it).
  auto* watch = new Watch{std::move(report)};
  g_signal_connect(native, "notify::is-web-process-responsive", G_CALLBACK(on_responsiveness),
                   watch);
  g_signal_connect_data(
      native, "web-process-terminated", G_CALLBACK(on_terminated), watch,
      [](gpointer data, GClosure*) { forget(data); }, GConnectFlags{});
}

void leave_unresponsive_page(wxWebView& view) {
  auto* native = static_cast<WebKitWebView*>(view.GetNativeBackend());
  if (native && !webkit_web_view_get_is_web_process_responsive(native))
    webkit_web_view_terminate_web_process(native);
}

}  // namespace corvel::shell::wx
