#pragma once
// Taking a file name for ourselves: the file is created empty, and only if
// nothing of that name is there, in one step, so that two who want the same
// name at the same moment never both get it.

#include <filesystem>

#include "result.h"

namespace corvel::platform {

// True when `path` was created here, empty; false when the name is taken
// (a file, a folder or anything else of that name is there).
Result<bool> create_new_file(const std::filesystem::path& path);

}  // namespace corvel::platform
