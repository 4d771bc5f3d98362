#pragma once
// Writing a file next to its final place and moving it there in one step, so
// that a reader sees either the old file or the whole new one.

#include <filesystem>
#include <optional>
#include <string_view>

#include "result.h"

namespace corvel::platform {

// Creates the folder `path` and any missing parents; an existing folder is fine.
Result<> create_folders(const std::filesystem::path& path);

// Creates the folder `path` and any missing parents; the last one, when this
// call makes it, is this user's alone (0700; on Windows it inherits the
// access of the folder above, which in the profile is the user's alone).
// An existing folder keeps its access.
Result<> create_own_folder(const std::filesystem::path& path);

// Writes `bytes` to a file made new at `path`. Whatever is there first (a
// file an earlier run left, or a link someone planted) is removed, and the
// file is then created exclusively, never through a link (O_CREAT|O_EXCL|
// O_NOFOLLOW; CREATE_NEW), so nothing but the file we made is ever written.
// It is readable by this user alone (0600; on Windows the access its folder
// passes on) unless `access_of` names an existing file: then it takes that
// file's access (mode and, where we may give it, owner and group; the
// discretionary access list on Windows), so that replacing that file with
// this one opens it to nobody new. On failure the file may be left partly
// written.
Result<> write_new_file(const std::filesystem::path& path, std::string_view bytes,
                        const std::optional<std::filesystem::path>& access_of = std::nullopt);

// Renames `from` onto `to`, replacing a file already at `to` (rename(2);
// MoveFileExW with MOVEFILE_REPLACE_EXISTING, and on access denied a rename
// through an open handle with replace and POSIX semantics).
Result<> replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace corvel::platform
