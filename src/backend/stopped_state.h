#pragma once
// What the stopped page reads of the backend once the main window shows it:
// whether it runs, has stopped unexpectedly, is being started again or could
// not be, and what the page says.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "backend/backend_state.h"

namespace corvel {

// The shell's own page for a backend that stopped, on the asset origin.
inline constexpr std::string_view stopped_page = "backend_stopped.html";

// {"phase": "running" | "stopped" | "restarting" | "failed", "message": ...};
// a running backend's root address comes with it as "address". The lock is
// taken here.
nlohmann::json recovery_state(BackendState& backend);
// The same, for a caller that holds the record's lock.
nlohmann::json recovery_state_held(const BackendState& backend);

// Script that hands `state` to the page's own function for it, if the
// window shows that page.
std::string state_script(const nlohmann::json& state);

}  // namespace corvel
