#pragma once
// Reading a small file that comes from outside the shell: only a regular file
// is read, never more than a given number of bytes, and never a wait on a
// pipe or a device that answers without end.

#include <cstddef>
#include <filesystem>
#include <string>

#include "result.h"

namespace corvel::platform {

// Whether anything is at `path` (links followed); an error when the file
// system cannot tell (access denied on a folder on the way, I/O error). A
// path through something that is not a folder leads nowhere: false.
Result<bool> path_exists(const std::filesystem::path& path);

// The whole content of the regular file at `path` (links followed). The type
// and size are checked on the opened file itself, so a file swapped in after
// a check is caught too. Fails for anything else and for a file larger than
// `max_bytes`.
Result<std::string> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes);

}  // namespace corvel::platform
