#pragma once
// Keeping what the shell and its web engine store to the user alone: the
// engine's cache holds the backend's whole responses, its data folder the
// pages' storage and cookies.

#include <filesystem>

#include "result.h"

namespace corvel::platform {

// From now on, what this process and the engine processes it starts create
// without naming an access is this user's alone (umask 077). The programs we
// start for others (the backend, the browser) keep the mask we were started
// with. Nothing to do on Windows, where a new file takes its folder's access.
void make_new_files_private();

// Makes `folder` (and what is missing above it) and closes it to others:
// 0700. When it was open to them, everything within is closed too (folders
// 0700, files 0600, nothing followed through a link). Windows: nothing to do.
Result<> close_folder_to_others(const std::filesystem::path& folder);

}  // namespace corvel::platform
