#pragma once
// Where the user's text-size setting lives: the registry value TextScaleFactor
// on Windows, GNOME's text-scaling-factor elsewhere.

#include <cstdint>
#include <optional>

namespace corvel::platform {

// The setting as a percentage (100 = normal size), read afresh on every call
// on the calling thread; nothing when it cannot be read.
std::optional<std::uint32_t> read_text_scale_percent();

}  // namespace corvel::platform
