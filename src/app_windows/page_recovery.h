#pragma once
// The main window after a failure of the web engine under its page: one
// line in the log, then the page loaded again, or the shell's page for a
// stopped page (PageFailurePolicy decides). The backend is not touched, and
// the window keeps its place, size and focus: only its page changes.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "app_windows/page_failure_policy.h"
#include "shell/shell.h"

namespace corvel {

// The shell's own page for a stopped page, on the asset origin.
inline constexpr std::string_view page_stopped_page = "page_stopped.html";

// Registered on the main window's first failure; the state registry keeps it
// for the rest of the run.
struct PageRecovery {
  std::mutex lock;
  // Guarded by `lock`.
  PageFailurePolicy policy;
  bool stopped = false;            // the stopped page is up
  std::string shown_when_stopped;  // what the window showed before it
};

// The main window's engine-failure hook; on the event-loop thread.
void recover_page(const shell::WindowHandle& window, shell::EngineFailure failure);

// As recover_page, with the record given (the tests' clock is in its policy).
void recover_page_with(const shell::WindowHandle& window, shell::EngineFailure failure,
                       PageRecovery& recovery);

// The loading window's engine-failure hook: its one page, which says nothing
// the user could lose, is loaded again after every end; a line each time.
void recover_loading_page(const shell::WindowHandle& window, shell::EngineFailure failure);

// Leaves the stopped page for the address shown before it. Fails when the
// stopped page is not up.
Result<> reload_stopped_page(const shell::AppHandle& app);

}  // namespace corvel
