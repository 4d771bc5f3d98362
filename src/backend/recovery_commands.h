#pragma once
// The commands behind the buttons of the shell's page for a stopped backend.
// The grant table gives them to local content in the main window only: the
// backend's pages can call none of them.

#include <array>
#include <memory>
#include <string_view>

#include "shell/shell.h"

namespace corvel {

inline constexpr std::string_view backend_state_command = "backend.state";
inline constexpr std::string_view backend_restart_command = "backend.restart";
inline constexpr std::string_view open_log_folder_command = "backend.open_log_folder";
inline constexpr std::string_view backend_quit_command = "backend.quit";

inline constexpr std::array<std::string_view, 4> recovery_command_names = {
    backend_state_command, backend_restart_command, open_log_folder_command, backend_quit_command};

// The plug-in that brings the commands. Apart from reading the state, each
// works only while the backend is not running: a page the user cannot see
// (the shell's page framed by another) achieves nothing meanwhile.
std::unique_ptr<shell::Plugin> recovery_plugin();

}  // namespace corvel
