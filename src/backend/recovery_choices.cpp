#include "backend/recovery_choices.h"

#include "backend/exit_status_text.h"
#include "messages.h"

namespace corvel {

std::string backend_root(std::uint16_t port) {
  return "http://127.0.0.1:" + std::to_string(port) + "/";
}

std::uint16_t restart_port(std::uint16_t previous,
                           const std::function<bool(std::uint16_t)>& is_free,
                           const std::function<std::uint16_t()>& usual_choice) {
  return is_free(previous) ? previous : usual_choice();
}

std::string return_address(std::string_view shown, std::uint16_t previous, std::uint16_t port) {
  // The whole origin with the slash after it: port 871 must not take
  // http://127.0.0.1:8710/ for its own.
  const std::string origin = backend_root(previous);
  if (!shown.starts_with(origin)) return backend_root(port);
  shown.remove_prefix(origin.size());
  return backend_root(port) + std::string(shown);
}

std::string ending_text(const std::optional<platform::ExitStatus>& status) {
  return status ? exit_status_text(*status) : std::string(messages::ending_unknown);
}

std::string unexpected_end_line(const std::optional<platform::ExitStatus>& status) {
  return messages::backend_ended_line(ending_text(status));
}

std::string stopped_message(const std::optional<platform::ExitStatus>& status) {
  return messages::backend_stopped(ending_text(status));
}

}  // namespace corvel
