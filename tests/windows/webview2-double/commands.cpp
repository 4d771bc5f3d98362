#include "commands.h"

#include "config.h"
#include "event_queue.h"
#include "log.h"
#include "text.h"
#include "web_view.h"

namespace corvel::webview2_double {
namespace {

using Action = void (*)(WebView& view, const Json& command);

void web_message(WebView& view, const Json& command) {
  view.receive_web_message(wide(command.value("source", "")), wide(command.value("json", "")));
}

void new_window(WebView& view, const Json& command) {
  view.request_new_window(wide(command.value("uri", "")), command.value("user", true));
}

void download(WebView& view, const Json& command) {
  view.start_download(wide(command.value("uri", "")), wide(command.value("name", "download")));
}

void navigate(WebView& view, const Json& command) {
  view.navigate_from_page(wide(command.value("uri", "")));
}

void same_document(WebView& view, const Json& command) {
  view.navigate_in_document(wide(command.value("uri", "")));
}

void process_failed(WebView& view, const Json& command) {
  const std::string kind = command.value("kind", "render_exited");
  if (kind == "browser_exited")
    WebView::browser_exited();
  else if (kind == "frame_render_exited")
    view.fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED);
  else if (kind == "gpu_exited")
    view.fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED);
  else if (kind == "render_unresponsive")
    view.fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
  else if (command.value("reason", "") == "out_of_memory")
    view.fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED,
                      COREWEBVIEW2_PROCESS_FAILED_REASON_OUT_OF_MEMORY);
  else
    view.fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
}

// The monitor the view is on now draws at `scale` (Wine never changes a
// monitor's scale itself).
void monitor_scale(WebView& view, const Json& command) {
  view.change_monitor_scale(command.value("scale", 1.0));
}

// A right click: the browser's menu for the target, through the host's
// handlers, and the item the user then picks ("select", a label).
void context_menu(WebView& view, const Json& command) {
  view.request_context_menu(command);
}

Action action_of(const std::string& op) {
  if (op == "web_message") return web_message;
  if (op == "new_window") return new_window;
  if (op == "download") return download;
  if (op == "navigate") return navigate;
  if (op == "process_failed") return process_failed;
  if (op == "same_document") return same_document;
  if (op == "monitor_scale") return monitor_scale;
  if (op == "context_menu") return context_menu;
  return nullptr;
}

}  // namespace

void run_command(const std::string& line) {
  Json command = Json::parse(line, nullptr, false);
  Action action = command.is_object() ? action_of(command.value("op", "")) : nullptr;
  if (!action) {
    log_line({{"event", "command_refused"}, {"line", line}});
    return;
  }
  auto targets = WebView::showing(wide(command.value("view", "")));
  Json ids = Json::array();
  for (const auto& view : targets) ids.push_back(view->who().id);
  log_line({{"event", "command"}, {"command", command}, {"views", ids}});
  for (const auto& view : targets)
    EventQueue::here().after(config().delays.event,
                             [view, command, action] { action(*view.get(), command); });
}

}  // namespace corvel::webview2_double
