/*
 * Answers each request for a launch activation token with nothing.
 */
#include "platform/activation_token.h"

namespace corvel::platform {

std::optional<std::string> launch_activation_token() {
  return std::nullopt;
}

}  // namespace corvel::platform
