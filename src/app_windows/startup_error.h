#pragma once
// How the start-up worker reports a failure: a diagnostic line, the message in
// place of the loading page, a pause to read it, then exit status 1.

#include <chrono>
#include <string>
#include <string_view>

#include "shell/shell.h"

namespace corvel {

inline constexpr std::chrono::milliseconds startup_error_wait{15'000};

// When the window shell itself fails (the program could not be assembled, or
// the loading window cannot show anything): a diagnostic line that starts
// with messages::window_shell_failed, and this exit status.
inline constexpr int window_shell_failed_status = 101;

// Blocks the calling thread for `wait` before it asks the shell to exit.
void show_startup_error(const shell::AppHandle& app, std::string_view message,
                        std::chrono::milliseconds wait = startup_error_wait);

// The loading window's web view could not be made: nothing can be shown, so
// the run ends with the window shell's failure.
void end_with_window_shell_failure(const shell::AppHandle& app, std::string_view reason);

// The script that replaces the loading page's body with `message`, shown as
// plain text whatever characters it holds.
std::string error_page_statement(std::string_view message);

}  // namespace corvel
