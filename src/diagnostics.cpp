#include "diagnostics.h"

#include <cstdio>
#include <string>

#include "logs/page_lines.h"
#include "logs/run_log.h"

namespace corvel {

void diagnostic(std::string_view text) {
  std::string line = "[corvel] ";
  line.append(text);
  // The log keeps what the stream shows only to those who redirect it.
  logs::log_event(line);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void page_diagnostic(std::string_view text) {
  // Never destroyed: detached threads may still report while the process ends.
  static auto* gate = new logs::PageLineGate;
  for (const auto& line : gate->pass(text, logs::PageLineGate::Clock::now())) diagnostic(line);
}

}  // namespace corvel
