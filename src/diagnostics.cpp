#include "diagnostics.h"

#include <cstdio>
#include <string>

namespace corvel {

void diagnostic(std::string_view text) {
  std::string line = "[corvel] ";
  line.append(text);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace corvel
