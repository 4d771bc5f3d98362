#include "platform/session_bus.h"

#include <cstdlib>
#include <filesystem>

namespace corvel::platform {
namespace {

bool set_and_not_empty(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

// Where GLib and libdbus look for the bus before they fall back to
// launching one with dbus-launch.
bool session_bus_known() {
  if (set_and_not_empty("DBUS_SESSION_BUS_ADDRESS")) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return false;
  std::error_code error;
  return std::filesystem::exists(std::filesystem::path(runtime) / "bus", error);
}

}  // namespace

std::optional<std::string> stay_off_missing_session_bus() {
  if (session_bus_known()) return std::nullopt;
  // A bus launched for us would outlive the run, and two threads launching
  // one at once deadlock: GTK's document portal asks for the bus on the loop
  // thread while the view is made, GSettings' dconf worker on its own. An
  // address that names no transport makes GLib and libdbus (the
  // accessibility bridge) fail at once instead.
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  // GSettings would reach for the bus to watch the desktop's settings; kept
  // in memory they read as the schemas' defaults, as on a desktop that never
  // set them. A backend the user chose stays.
  setenv("GSETTINGS_BACKEND", "memory", 0);
  return "no D-Bus session bus (DBUS_SESSION_BUS_ADDRESS unset, no $XDG_RUNTIME_DIR/bus): "
         "the desktop's proxy settings, text scaling factor, notifications and document portal "
         "are not used";
}

}  // namespace corvel::platform
