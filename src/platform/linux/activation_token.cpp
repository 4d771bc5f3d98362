#include "platform/activation_token.h"

#include <string_view>

#include "platform/linux/proc_file.h"

namespace corvel::platform {
namespace {

// The variable's value in the environment the process was started with;
// nothing when it is not there or empty.
std::optional<std::string> initial_variable(const std::string& environment, std::string_view name) {
  for (std::size_t start = 0; start < environment.size();) {
    std::size_t end = environment.find('\0', start);
    if (end == std::string::npos) end = environment.size();
    std::string_view entry(environment.data() + start, end - start);
    if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=')
      return std::string(entry.substr(name.size() + 1));
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> launch_activation_token() {
  const std::string environment = read_proc_file("/proc/self/environ").value_or(std::string());
  for (std::string_view name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"})
    if (auto value = initial_variable(environment, name)) return value;
  return std::nullopt;
}

}  // namespace corvel::platform
