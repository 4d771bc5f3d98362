#pragma once
// Diagnostic lines on standard error. The shell has no console, so they are
// seen only when whoever starts it redirects the stream; the run's log keeps
// them too.

#include <string_view>

namespace corvel {

// Writes "[corvel] " + text + a line feed as one write, and the same line,
// time-stamped, to the run's log.
void diagnostic(std::string_view text);

// A diagnostic line that a page caused (a window it asked for, a download):
// cut to a few KiB, let through at a bounded rate and up to a share of the
// run's log (logs/page_lines.h), so a page never pushes the run's own events
// out of it.
void page_diagnostic(std::string_view text);

}  // namespace corvel
