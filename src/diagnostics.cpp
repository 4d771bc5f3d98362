#include "diagnostics.h"

#include <cstdio>
#include <string>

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

}  // namespace corvel
