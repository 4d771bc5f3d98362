#pragma once
// Writing a file next to its final place and moving it there in one step, so
// that a reader sees either the old file or the whole new one.

#include <filesystem>
#include <string_view>

#include "result.h"

namespace corvel::platform {

// Creates the folder `path` and any missing parents; an existing folder is fine.
Result<> create_folders(const std::filesystem::path& path);

// Writes `bytes` to a file made new at `path`. Whatever is there first (a
// file an earlier run left, or a link someone planted) is removed, and the
// file is then created exclusively, never through a link (O_CREAT|O_EXCL|
// O_NOFOLLOW; CREATE_NEW), so nothing but the file we made is ever written.
// It is readable by this user alone (0600; on Windows the access its folder
// passes on). On failure the file may be left partly written.
Result<> write_new_file(const std::filesystem::path& path, std::string_view bytes);

// Renames `from` onto `to`, replacing a file already at `to` (rename(2);
// MoveFileExW with MOVEFILE_REPLACE_EXISTING, and on access denied a rename
// through an open handle with replace and POSIX semantics).
Result<> replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace corvel::platform
