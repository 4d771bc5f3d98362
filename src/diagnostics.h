#pragma once
// Diagnostic lines on standard error. The shell has no console, so they are
// seen only when whoever starts it redirects the stream; the run's log keeps
// them too.

#include <string_view>

namespace corvel {

// Writes "[corvel] " + text + a line feed as one write, and the same line,
// time-stamped, to the run's log.
void diagnostic(std::string_view text);

}  // namespace corvel
