#pragma once
// The decisions of a restart after the backend ended unexpectedly, apart
// from the work: which port, which address, which words.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/process.h"

namespace corvel {

// "http://127.0.0.1:<port>/", the backend's root page.
std::string backend_root(std::uint16_t port);

// The port the backend had while it is free, so that its pages keep their
// origin (and with it their cookies and storage); else `usual_choice`.
std::uint16_t restart_port(std::uint16_t previous,
                           const std::function<bool(std::uint16_t)>& is_free,
                           const std::function<std::uint16_t()>& usual_choice);

// Where the main window goes when the backend answers again: the address
// it showed when the backend ended, on the new port, when that address was
// the backend's own (http://127.0.0.1:<previous>/...); else the root.
std::string return_address(std::string_view shown, std::uint16_t previous, std::uint16_t port);

// How the backend ended, as the early-exit report writes it
// (exit_status_text()), or messages::ending_unknown when the system did not
// say.
std::string ending_text(const std::optional<platform::ExitStatus>& status);

// The diagnostic line (after "[corvel] ") and the page's sentence.
std::string unexpected_end_line(const std::optional<platform::ExitStatus>& status);
std::string stopped_message(const std::optional<platform::ExitStatus>& status);

}  // namespace corvel
