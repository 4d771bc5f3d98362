#pragma once
// Picks the loopback port the backend will listen on.

#include <cstdint>
#include <optional>

namespace corvel {

// The first free port of preferred (else 8710) .. +50 (cut at 65535), else one
// the system assigns, else the first port anyway. Cannot fail.
std::uint16_t choose_port(std::optional<std::uint16_t> preferred);

}  // namespace corvel
