#pragma once
// The main window: created hidden on the backend's address, revealed on its
// first finished page load or after a fallback delay, whichever comes first.

#include <chrono>
#include <cstdint>
#include <string_view>

#include "result.h"
#include "shell/shell.h"

namespace corvel {

inline constexpr std::string_view main_label = "main";
inline constexpr std::chrono::milliseconds reveal_delay{8'000};

// Settings of the main window for a backend listening on 127.0.0.1:`port`;
// its page-load hook reveals the window on every finished load.
shell::WindowSettings main_window_settings(std::uint16_t port);

Result<shell::WindowHandle> create_main_window(const shell::AppHandle& app, std::uint16_t port);

// Reveals `window` once `delay` has passed, on a detached thread of its own.
void start_delayed_reveal(shell::WindowHandle window, std::chrono::milliseconds delay);

// Applies the text scale; a window still hidden is brought onto a monitor if
// its title band is off every work area, shown and focused; then the loading
// window is closed. Repeating it is harmless.
void reveal_main_window(const shell::WindowHandle& window);

}  // namespace corvel
