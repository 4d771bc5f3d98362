#pragma once
// The window shell's own commands behind the bridge, in one table: each
// command's set, its name and what answers it. Whether a page may call one is
// the grant table's business, and the program derives that table from this.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/command_bridge.h"

namespace corvel::shell {

struct AppFacts {
  std::string name;
  std::string version;
  std::string identifier;
  std::string shell_version;
};

struct Builtins;
using MakeHandler = CommandHandler (*)(const Builtins&);

struct CommandRow {
  std::string_view set;
  std::string_view name;
  // Nothing for a command this shell does not implement: it answers that
  // it is not supported on this platform.
  MakeHandler make;
};

// Every command of the shell's default sets, set by set.
std::span<const CommandRow> command_table();

// A handler for every row of the table.
std::vector<NamedCommand> builtin_commands(AppFacts facts);

}  // namespace corvel::shell
