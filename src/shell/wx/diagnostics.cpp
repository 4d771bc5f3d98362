#include "shell/wx/diagnostics.h"

#include <atomic>
#include <memory>
#include <utility>

namespace corvel::shell::wx {
namespace {

using Sinks = std::shared_ptr<const DiagnosticSinks>;

// Never destroyed: detached threads may still report while the process
// ends. Atomic: a shell built again (the shell's tests build one per case)
// replaces the sinks while an earlier one's threads may still report.
std::atomic<Sinks>& sinks() {
  static auto* kept = new std::atomic<Sinks>(std::make_shared<const DiagnosticSinks>());
  return *kept;
}

}  // namespace

void use_diagnostic_sinks(DiagnosticSinks given) {
  sinks().store(std::make_shared<const DiagnosticSinks>(std::move(given)));
}

void diagnostic(std::string_view text) {
  if (auto now = sinks().load(); now->line) now->line(text);
}

void page_diagnostic(std::string_view text) {
  if (auto now = sinks().load(); now->page_line) now->page_line(text);
}

std::string page_address(std::string_view url) {
  auto now = sinks().load();
  return now->page_address ? now->page_address(url) : std::string(url);
}

void log_event(std::string_view text) {
  if (auto now = sinks().load(); now->event) now->event(text);
}

}  // namespace corvel::shell::wx
