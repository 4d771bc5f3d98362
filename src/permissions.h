#pragma once
// What the pages may call: one capability that gives local content in the
// two windows the window shell's default command sets, and nothing else.

#include <span>
#include <string_view>

#include "shell/command_bridge.h"

namespace corvel {

struct PermissionSet {
  std::string_view name;
  std::span<const std::string_view> commands;
};

// The window shell's nine default sets, each with its commands.
std::span<const PermissionSet> default_permission_sets();

// The program's grant table, built once from the capability.
const shell::GrantTable& shell_grants();

}  // namespace corvel
