#pragma once
// The commands behind the buttons of the shell's page for a stopped page.
// The grant table gives them to local content in the main window only: the
// backend's pages can call none of them.

#include <array>
#include <memory>
#include <string_view>

#include "shell/shell.h"

namespace corvel {

inline constexpr std::string_view page_reload_command = "page.reload";
inline constexpr std::string_view page_open_log_folder_command = "page.open_log_folder";
inline constexpr std::string_view page_quit_command = "page.quit";

inline constexpr std::array<std::string_view, 3> page_recovery_command_names = {
    page_reload_command, page_open_log_folder_command, page_quit_command};

// The plug-in that brings the commands. Each works only while the stopped
// page is up: a page the user cannot see achieves nothing otherwise.
std::unique_ptr<shell::Plugin> page_recovery_plugin();

}  // namespace corvel
