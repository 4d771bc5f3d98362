#include <glib-unix.h>

#include <csignal>
#include <memory>

#include "shell/wx/termination_signals.h"

namespace corvel::shell::wx {

void end_run_on_termination_signals(std::function<void()> end_run) {
  // GLib turns the signal into a source of the main loop that wx runs, so
  // the callback runs there and not inside a signal handler. Lives as long
  // as the process.
  static auto* callback = new std::function<void()>(std::move(end_run));
  for (int signal : {SIGTERM, SIGINT, SIGHUP})
    g_unix_signal_add(
        signal,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_CONTINUE;
        },
        callback);
}

}  // namespace corvel::shell::wx
