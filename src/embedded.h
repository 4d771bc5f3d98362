#pragma once
// Files compiled into the program at build time, keyed by name.

#include "shell/embedded_table.h"

namespace corvel {

using shell::EmbeddedTable;

// The shell's own pages, keyed by request path; each value is Brotli-compressed.
const EmbeddedTable& embedded_assets();

// The application icon as PNG images, keyed by their pixel size ("16", "32", ...).
// Empty on Windows, where the icon is the executable's own resource.
const EmbeddedTable& embedded_icons();

}  // namespace corvel
