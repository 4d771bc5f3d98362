#include "platform/os_error.h"

#include <cerrno>
#include <cstring>

namespace corvel::platform {

std::string os_error_text(int code) {
  return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

int last_os_error_code() {
  return errno;
}

}  // namespace corvel::platform
