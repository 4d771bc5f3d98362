#pragma once
// The loading window: the one window the shell defines at build time, shown
// from the moment the event loop runs until the main window takes over.

#include <string_view>

#include "shell/shell.h"

namespace corvel {

inline constexpr std::string_view splash_label = "splash";

shell::WindowSettings loading_window_settings();

}  // namespace corvel
