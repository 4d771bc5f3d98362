#pragma once
// The window shell's own commands behind the bridge. Whether a page may call
// one is the grant table's business; these only do the work.

#include <string>
#include <vector>

#include "shell/command_bridge.h"

namespace corvel::shell {

struct AppFacts {
  std::string name;
  std::string version;
  std::string identifier;
  std::string shell_version;
};

std::vector<NamedCommand> builtin_commands(AppFacts facts);

}  // namespace corvel::shell
