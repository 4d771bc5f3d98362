#pragma once
// The folder that holds the single-instance lock and socket: one that only
// this user can reach, so no other user can take or fake the endpoint.

#include <filesystem>
#include <string_view>

#include "result.h"

namespace corvel::platform {

// `runtime_dir` ($XDG_RUNTIME_DIR, may be empty) when it is an absolute path
// to a real folder of ours that nobody else may enter; else the folder
// "<identifier>-<uid>" under `shared_base` (/tmp), created with mode 0700 or,
// when it exists, accepted only as a real folder of ours and closed to others.
Result<std::filesystem::path> private_folder(std::string_view runtime_dir,
                                             const std::filesystem::path& shared_base,
                                             std::string_view identifier);

}  // namespace corvel::platform
