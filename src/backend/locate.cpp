#include "backend/locate.h"

#include <array>
#include <string>
#include <system_error>

#include "platform/process.h"

namespace corvel {
namespace {

// Links are followed; any error reading the metadata means "not here".
bool passes(const std::filesystem::path& candidate) {
  std::error_code error;
  auto status = std::filesystem::status(candidate, error);
  return !error && std::filesystem::is_regular_file(status);
}

}  // namespace

std::optional<std::filesystem::path> locate_backend(const std::filesystem::path& resource_dir) {
  const std::string name =
      std::string("velkin-backend") + std::string(platform::executable_suffix());
  const auto backend = resource_dir / "backend";
  const std::array candidates{backend / name, backend / "velkin-backend" / name};
  for (const auto& candidate : candidates)
    if (passes(candidate)) return candidate;
  return std::nullopt;
}

}  // namespace corvel
