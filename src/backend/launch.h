#pragma once
// Starts the backend: one argument, the port; its own folder as working
// directory; our environment and std streams; no console window. Once the
// run's log is open, its output and errors go to backend.log and on to our
// standard error.

#include <cstdint>
#include <filesystem>

#include "platform/process.h"
#include "result.h"

namespace corvel {

Result<platform::ChildProcess> launch_backend(const std::filesystem::path& executable,
                                              std::uint16_t port);

}  // namespace corvel
