#pragma once
// Diagnostic lines on standard error. The shell has no console, so they are
// seen only when whoever starts it redirects the stream.

#include <string_view>

namespace corvel {

// Writes "[corvel] " + text + a line feed as one write.
void diagnostic(std::string_view text);

}  // namespace corvel
