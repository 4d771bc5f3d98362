#pragma once
// The environment the shell was started with, kept before the toolkit, the
// web view and our own start-up changed it for this process alone: what the
// programs we start for the user get.

#include <optional>
#include <string>
#include <vector>

namespace corvel::platform {

// "NAME=value" entries as keep_launch_environment found them; nothing
// before it was called.
const std::optional<std::vector<std::string>>& launch_environment();

}  // namespace corvel::platform
