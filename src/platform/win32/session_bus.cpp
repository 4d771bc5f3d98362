/*
 * Windows needs no action here, so the answer is always nullopt.
 */
#include "platform/session_bus.h"

namespace corvel::platform {

std::optional<std::string> stay_off_missing_session_bus() {
  return std::nullopt;
}

}  // namespace corvel::platform
