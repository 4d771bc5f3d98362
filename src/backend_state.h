#pragma once
// The one piece of shared state the shell defines: the running backend.
// Registered by the start-up worker right after a successful launch; the
// first stop empties the slot, which is never filled again.

#include <mutex>
#include <optional>

#include "platform/process.h"

namespace corvel {

struct BackendState {
  std::mutex lock;
  std::optional<platform::ChildProcess> slot;
};

}  // namespace corvel
