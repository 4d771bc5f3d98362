#pragma once
// The window shell's lines for developers, written through the sinks the
// application gave in its Config (shell::DiagnosticSinks). A sink left empty
// drops its lines.

#include <string>
#include <string_view>

#include "shell/shell.h"

namespace corvel::shell::wx {

// As the shell is built, before anything of it runs (the toolkit starts once
// a process); its threads, all started later, may report at any time.
void use_diagnostic_sinks(DiagnosticSinks sinks);

// A line of the shell's own.
void diagnostic(std::string_view text);
// A line a page caused, which the sink bounds.
void page_diagnostic(std::string_view text);
// An address a page gave, as a page's line shows it.
std::string page_address(std::string_view url);
// An event of the run's story, for the run's log only.
void log_event(std::string_view text);

}  // namespace corvel::shell::wx
