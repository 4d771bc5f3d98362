#pragma once
// Bringing a backend up: located, given its port, launched and made the
// registered backend, probed until it answers. The start-up worker does this
// once; a restart after the backend ended unexpectedly does it again. A
// failure comes back as the sentence the user is shown.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "backend/steps.h"
#include "platform/process.h"
#include "result.h"
#include "shell/shell.h"

namespace corvel {

// The message for a backend that ended before it was ready.
std::string exited_message(const platform::ExitStatus& status);

// Reads the configuration, chooses the port near the one kept there and
// records it. Cannot fail.
std::uint16_t prepare_port(StartupSteps& steps);

enum class Launch { launched, run_ending };

// Launches `executable` on `port` and registers it as the backend (refilling
// the slot of an earlier one that has ended). Nothing is launched once the
// run is ending. Fails with the user's message.
Result<Launch> launch_registered(const shell::AppHandle& app,
                                 const std::filesystem::path& executable, std::uint16_t port,
                                 StartupSteps& steps);

// Waits until the registered backend answers on `port`. When it will not, it
// is stopped first and the user's message comes back.
Result<> probe_registered(const shell::AppHandle& app, std::uint16_t port, StartupSteps& steps,
                          const ProbeTiming& timing);

// How one bring-up chooses its port, and what it does on the way.
struct BringUpPlan {
  std::function<std::uint16_t()> choose_port;
  std::function<void(const std::filesystem::path& executable)> located = [](const auto&) {};
  // Between the launch and the probe.
  std::function<void(std::uint16_t port)> launched = [](std::uint16_t) {};
};

// Locates the backend under `resource_dir`, chooses its port, launches it
// and probes it. The port it answers on; nothing when the run is ending and
// nothing was launched; else the user's sentence for what failed.
Result<std::optional<std::uint16_t>> bring_up(const shell::AppHandle& app,
                                              const std::filesystem::path& resource_dir,
                                              StartupSteps& steps, const ProbeTiming& timing,
                                              const BringUpPlan& plan);

}  // namespace corvel
