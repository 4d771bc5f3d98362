#pragma once
// Carries the system's text-size setting into a page: as the web view's zoom
// factor and as the CSS custom property --sys-text-scale.

#include <cstdint>
#include <optional>
#include <string>

#include "shell/shell.h"

namespace corvel {

// Reads the setting afresh, sets the zoom, then publishes the property.
// Never fails towards the caller.
void apply_system_text_scale(const shell::WindowHandle& window);

// The same for a percentage already read (nothing: unreadable).
void apply_text_scale(const shell::WindowHandle& window, std::optional<std::uint32_t> percent);

// The factor for a percentage (unreadable: 1), clamped to 1..2.25.
double text_scale_factor(std::optional<std::uint32_t> percent);

// The shortest text that reads back as `factor`: "1", "1.1", "2.25".
std::string text_scale_text(double factor);

}  // namespace corvel
