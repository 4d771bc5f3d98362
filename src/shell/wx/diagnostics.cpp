#include "shell/wx/diagnostics.h"

#include <utility>

namespace corvel::shell::wx {
namespace {

// Never destroyed: detached threads may still report while the process ends.
DiagnosticSinks& sinks() {
  static auto* kept = new DiagnosticSinks;
  return *kept;
}

}  // namespace

void use_diagnostic_sinks(DiagnosticSinks given) {
  sinks() = std::move(given);
}

void diagnostic(std::string_view text) {
  if (sinks().line) sinks().line(text);
}

void page_diagnostic(std::string_view text) {
  if (sinks().page_line) sinks().page_line(text);
}

std::string page_address(std::string_view url) {
  return sinks().page_address ? sinks().page_address(url) : std::string(url);
}

void log_event(std::string_view text) {
  if (sinks().event) sinks().event(text);
}

}  // namespace corvel::shell::wx
