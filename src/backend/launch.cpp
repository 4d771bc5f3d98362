#include "backend/launch.h"

#include <string>

namespace corvel {

Result<platform::ChildProcess> launch_backend(const std::filesystem::path& executable,
                                              std::uint16_t port) {
  return platform::ChildProcess::spawn(executable, {std::to_string(port)},
                                       executable.parent_path());
}

}  // namespace corvel
