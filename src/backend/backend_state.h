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

// Whether a backend may still be launched. Registered by the set-up hook
// before the worker starts; the worker holds the lock from its check to the
// registration of BackendState, and the first stop_backend closes it. So a
// run that ends while the worker launches either finds the backend
// registered and stops it, or keeps the worker from launching one.
struct BackendLaunchGate {
  std::mutex lock;
  bool closed = false;
};

}  // namespace corvel
