#pragma once
// Real backends for the tests of the stop, one small helper per system: a
// backend that starts processes of its own and waits, one that has ended by
// itself; support/process_watch.h tells whether a process still runs.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/process.h"
#include "result.h"
#include "support/process_watch.h"

namespace corvel::test {

// The port the stop's test backends are given, as every backend is one; none
// of them listens on it (scripts and helpers that only start processes), so
// tests running beside them never meet on it.
inline constexpr std::uint16_t kPortNeverListenedOn = 8710;

struct BackendTree {
  platform::ChildProcess backend;
  // The backend's own id as it wrote it, which must be the launched one.
  std::uint32_t reported_id = 0;
  // Linux: a child in its process group, a child in a session of its own
  // (found only by parent id) and an orphan left in its group (found only by
  // group). Windows: the one process it started.
  std::vector<std::uint32_t> descendants;
};

// Launches, through launch_backend, a backend installed under `folder` that
// starts its descendants and then waits.
Result<BackendTree> launch_backend_tree(const std::filesystem::path& folder);

// Launches a backend installed under `folder` that ends by itself at once,
// and returns once it has ended, not yet reaped.
Result<platform::ChildProcess> launch_ended_backend(const std::filesystem::path& folder);

}  // namespace corvel::test
