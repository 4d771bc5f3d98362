#pragma once
// Describes operating-system errors the way users of the shell see them:
// the system's own text, then " (os error N)".

#include <string>

#include "result.h"

namespace corvel::platform {

// errno on POSIX, GetLastError() codes on Windows.
std::string os_error_text(int code);

// The calling thread's last error (errno / GetLastError()).
int last_os_error_code();

inline Error last_os_error() {
  return Error{os_error_text(last_os_error_code())};
}

}  // namespace corvel::platform
