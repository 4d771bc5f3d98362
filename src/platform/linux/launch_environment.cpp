/*
 * Copies the environment strings on request and lends the copy out by reference, so later setenv
 * calls leave it alone.
 */
#include "platform/linux/launch_environment.h"

#include <utility>

#include "platform/process.h"

extern char** environ;

namespace corvel::platform {
namespace {

std::optional<std::vector<std::string>>& kept_environment() {
  static std::optional<std::vector<std::string>> kept;
  return kept;
}

}  // namespace

void keep_launch_environment() {
  std::vector<std::string> copy;
  for (char** entry = environ; entry && *entry; ++entry) copy.emplace_back(*entry);
  kept_environment() = std::move(copy);
}

// A second keep_launch_environment replaces the vector behind this reference, so pointers into its
// strings then dangle.
const std::optional<std::vector<std::string>>& launch_environment() {
  return kept_environment();
}

}  // namespace corvel::platform
