#pragma once
// The per-user folders the shell and its backend keep files in.

#include <filesystem>
#include <string_view>

#include "result.h"

namespace corvel::platform {

// The user's profile folder (FOLDERID_Profile; $HOME, else the passwd entry).
Result<std::filesystem::path> profile_dir();

// RoamingAppData\<identifier>; $XDG_CONFIG_HOME/<identifier> (default ~/.config).
Result<std::filesystem::path> config_dir(std::string_view identifier);

// LocalAppData\<identifier>; $XDG_DATA_HOME/<identifier> (default ~/.local/share).
Result<std::filesystem::path> local_data_dir(std::string_view identifier);

// Where the run logs go: LocalAppData\<identifier>\logs;
// ${XDG_STATE_HOME:-~/.local/state}/<identifier>/logs.
Result<std::filesystem::path> log_dir(std::string_view identifier);

// Makes `folder` and what is missing above it, and keeps it (and its parent,
// the program's own folder) to this user: mode 0700 on Linux; on Windows
// both inherit LocalAppData's access, which is the user's alone.
Result<> make_private_folder(const std::filesystem::path& folder);

// The folder that holds the running executable.
Result<std::filesystem::path> executable_dir();

// Where the user's downloads go (FOLDERID_Downloads; the XDG user directory
// DOWNLOAD, else ~/Downloads). It may not exist yet.
Result<std::filesystem::path> downloads_dir();

}  // namespace corvel::platform
