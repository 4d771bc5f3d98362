#pragma once
// The desktop's session bus (D-Bus), where a system has one.

#include <optional>
#include <string>

namespace corvel::platform {

// Where no session bus can be found, keeps this process and the programs of
// the toolkit it starts from launching one of their own, and gives the line
// for the log that says what the run goes without. Called once at start,
// after keep_launch_environment (the backend and the user's browser still
// get the environment we were started with) and before any library that
// looks for the bus. Windows has no session bus: nothing there.
std::optional<std::string> stay_off_missing_session_bus();

}  // namespace corvel::platform
