#pragma once

#include <wx/iconbndl.h>

#include "shell/embedded_table.h"

namespace corvel::shell::wx {

// The program's icon for every window it creates, which is what the taskbar
// shows: from `pngs` (Config::icons) where the toolkit takes it from the
// program, else from the executable; empty when it cannot be had, and the
// windows keep the system's default. Loop thread only.
wxIconBundle window_icons(const EmbeddedTable* pngs);

}  // namespace corvel::shell::wx
