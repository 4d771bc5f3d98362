#pragma once
// Files compiled into the program at build time, keyed by name.

#include <map>
#include <span>
#include <string>

namespace corvel {

using EmbeddedTable = std::map<std::string, std::span<const unsigned char>, std::less<>>;

// The shell's own pages, keyed by request path; each value is Brotli-compressed.
const EmbeddedTable& embedded_assets();

// The application icon as PNG images, keyed by their pixel size ("16", "32", ...).
const EmbeddedTable& embedded_icons();

}  // namespace corvel
