#pragma once
// The backend's whole life in one record: its phase, whether the run still
// allows a launch, the running process, and what the stopped page reads.
// The set-up hook registers it before the worker starts (a worker run alone,
// as in its tests, registers it at its first launch); the state registry
// keeps it for the rest of the run.
//
// The lock order, for every file of the backend (written here only): `lock`
// is the one lock of the backend's life, and comes first. The launch holds it
// from its look at `closed` until the child is in the slot, and a stop for
// the whole stop; everything else holds it only to read or change fields.
// Under it only locks that are never held while it is asked for are taken:
// the state registry's, and those of the run's logs, the backend's output
// and diagnostic lines, which the launch and the stop write. Whoever holds
// it never waits for the event loop (a window request, a query): the loop
// itself stops the backend, so window requests are made once the lock is
// released.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "backend/probe.h"
#include "platform/process.h"

namespace corvel {

class StartupSteps;

enum class BackendPhase {
  idle,        // set up; nothing launched yet
  launching,   // the start-up's backend: launched, probed, not yet watched
  running,     // watched while the main window shows it
  ended,       // ended unasked: the stopped page is up
  restarting,  // being started again on the user's word
  failed,      // the restart failed: no other restart
};

struct BackendState {
  std::mutex lock;
  // Everything below is guarded by `lock`.
  BackendPhase phase = BackendPhase::idle;
  // Closed by the first stop, for the rest of the run: a launch under way
  // is waited for and its backend stopped, and none is launched after it.
  bool closed = false;
  // The launched backend, until a stop or the watch of an unasked end takes it.
  std::optional<platform::ChildProcess> slot;
  std::uint16_t port = 0;
  std::string message;           // the stopped page's sentence while not running
  std::string shown_when_ended;  // the main window's address at the end
  // Set by the first supervise_backend; a restart takes them again.
  std::filesystem::path resource_dir;
  std::shared_ptr<StartupSteps> steps;
  ProbeTiming probe;
};

// Whether the main window shows the backend and its end is watched: from
// the first supervise_backend on.
inline bool supervised(BackendPhase phase) {
  return phase != BackendPhase::idle && phase != BackendPhase::launching;
}

}  // namespace corvel
