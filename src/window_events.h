#pragma once
// The shell's one reaction to events of single windows: the main window's end
// stops the backend, and its focus re-applies the system text scale.

#include "shell/shell.h"

namespace corvel {

void on_window_event(const shell::WindowHandle& window, const shell::WindowEvent& event);

}  // namespace corvel
