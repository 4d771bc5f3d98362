#pragma once

#include <string_view>

namespace corvel::shell::wx {

// Adjusts the process for the system web view; before the toolkit starts.
// The web view keeps its data (storage, caches) in per-user folders named
// after `identifier`.
void prepare_web_view_environment(std::string_view identifier);

}  // namespace corvel::shell::wx
