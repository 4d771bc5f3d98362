#pragma once
// The folder that holds the single-instance lock and socket: one that only
// this user can reach, so no other user can take or fake the endpoint, make
// anything there first, or switch the guard off.

#include <filesystem>
#include <string_view>

#include "result.h"

namespace corvel::platform {

// `runtime_dir` ($XDG_RUNTIME_DIR, may be empty) when it is an absolute path
// to a real folder of ours that nobody else may enter. Else the folder
// "<identifier>-instance" in `own_base` (the user's cache folder, made 0700
// when missing), which must be a real folder of ours that nobody else may
// write in: that folder is made with mode 0700 or, when it exists, accepted
// only as a real folder of ours, and closed to others.
Result<std::filesystem::path> private_folder(std::string_view runtime_dir,
                                             const std::filesystem::path& own_base,
                                             std::string_view identifier);

// Makes `path` in a private folder fit for use: anything there that is not
// ours or not of `type` (S_IFREG, S_IFSOCK), a link included, is what
// someone left while the folder was open, and is removed; one of ours that
// others may open is closed (0600).
Result<> claim_entry(const std::filesystem::path& path, unsigned type);

}  // namespace corvel::platform
