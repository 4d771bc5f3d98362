#include "platform/os_version.h"

#include <sys/utsname.h>

namespace corvel::platform {

std::string os_description() {
  utsname name{};
  if (uname(&name) != 0) return "Linux";
  return std::string(name.sysname) + " " + name.release + " " + name.machine;
}

}  // namespace corvel::platform
