#pragma once
// Finds the installed backend beside the shell.

#include <filesystem>
#include <optional>

namespace corvel {

// <resources>/backend/velkin-backend(.exe), else
// <resources>/backend/velkin-backend/velkin-backend(.exe); nothing when neither
// is a regular file.
std::optional<std::filesystem::path> locate_backend(const std::filesystem::path& resource_dir);

}  // namespace corvel
